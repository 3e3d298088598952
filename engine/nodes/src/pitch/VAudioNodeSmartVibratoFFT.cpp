/*
 * Moves a voice into another pitch range by mapping its tracked pitch onto a target centre and
 * spread. A pitch tracker in the graph publishes a record; follow picks it by index, and
 * updateTarget reads it for every spectrum block. After the first reading, lastPitch_ and
 * targetFrequency_ change together on a large enough move, and their quotient is the shift ratio.
 * Between such moves the ratio is constant, so small pitch movements of the voice carry through
 * the shift.
 */
#include "kestrane/nodes/pitch/VAudioNodeSmartVibratoFFT.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <cmath>

namespace kestrane::core::nodes {
namespace {

constexpr std::string_view pitchTrackerType = "VAudioNodeFundamentalFrequency";
constexpr dsp::SpectralPitchShifter::Options vibratoShift{
    .target = dsp::SpectralPitchShifter::TargetPrecision::doublePrecision,
    .runaway = dsp::SpectralPitchShifter::RunawayRule::realignPhases};

// Returns null for a missing graph, an empty name, an unknown record or one of another kind. The
// kind is checked before data is cast, since the cast itself verifies nothing.
const PitchRecord* findPitchRecord(const AudioGraph* graph, std::string_view name) {
    if (graph == nullptr || name.empty()) {
        return nullptr;
    }
    const auto* record = static_cast<const PublishedRecord*>(graph->findSharedData(name));
    if (record == nullptr || record->kind != PublishedRecord::pitchRecord) {
        return nullptr;
    }
    return static_cast<const PitchRecord*>(record->data);
}

}  // namespace

constexpr Setting VAudioNodeSmartVibratoFFT::settings[] = {
    wholeNumberSetting(names::pitchTrackerIndex, trackerIndexId, 0, 100, 1).appliedByNode(),
    listSetting(names::targetPitch, targetId),
    switchSetting(names::formants, formantsId, false, SettingRule::onAboveHalf),
    wholeNumberSetting(names::envelopePoints, envelopePointsId, 2, dsp::PeakEnvelope::maxPoints, 50),
    numberSetting(names::sensitivity, sensitivityId, 0.01f, 50.0f, 8.0f),
};

VAudioNodeSmartVibratoFFT::VAudioNodeSmartVibratoFFT() : VAudioNodeSmartVibratoFFT(NodeConstructorContext{}) {}

VAudioNodeSmartVibratoFFT::VAudioNodeSmartVibratoFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      trackerIndex_(settings[0]),
      target_(settings[1]),
      formants_(settings[2]),
      envelopePoints_(settings[3]),
      sensitivity_(settings[4]),
      graph_(context.graph) {
    registerSettings(settings, {&trackerIndex_, &target_, &formants_, &envelopePoints_, &sensitivity_});
}

std::string_view VAudioNodeSmartVibratoFFT::getTypeName() const { return "VAudioNodeSmartVibratoFFT"; }

std::string_view VAudioNodeSmartVibratoFFT::getVersion() const { return "1.0.0"; }

int VAudioNodeSmartVibratoFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case trackerIndexId: follow(trackerIndex_.setValueClamped(value)); return id;
        default: return -1;
    }
}

int VAudioNodeSmartVibratoFFT::setParameterList(int id, std::string_view text) {
    if (id != targetId) {
        return -1;
    }
    VariableFloatList added(std::string(names::targetPitch));
    added.setFromText(text, ',');
    // Values are appended, so centre and spread may come in one call or two; updateTarget uses the
    // list only while it holds exactly two values.
    target_.value.insert(target_.value.end(), added.value.begin(), added.value.end());
    return id;
}

void VAudioNodeSmartVibratoFFT::follow(int index) {
    std::string name = publishedRecordName(pitchTrackerType, index);
    // The followed name changes only when the record already exists. Otherwise the earlier name
    // stays in use although trackerIndex_ holds the new number.
    if (findPitchRecord(graph_, name) != nullptr) {
        followedName_ = std::move(name);
    }
}

void VAudioNodeSmartVibratoFFT::updateTarget() {
    const PitchRecord* pitch = findPitchRecord(graph_, followedName_);
    if (pitch == nullptr || !(pitch->smoothed > 0.0f)) {
        return;
    }
    const float current = pitch->smoothed;
    // A negative lastPitch_ means that no pitch has been seen yet; the first one only sets the
    // reference.
    if (lastPitch_ < 0.0) {
        lastPitch_ = current;
        return;
    }
    // The threshold is relative: at sensitivity 8 and a last pitch of 200 Hz, moves over 12.5 Hz
    // count.
    const bool moved =
        std::abs(current - static_cast<float>(lastPitch_)) > static_cast<float>(lastPitch_) / sensitivity_.value * 0.5f;
    // Without a spread of the voice there is no scale to map onto: the previous target stands.
    if (moved && target_.value.size() == 2 && pitch->deviation != 0.0f) {
        lastPitch_ = current;
        // With mean 200 and deviation 20, a pitch of 230 lies 1.5 deviations up; centre 300 and
        // spread 30 turn that into 345 Hz, a ratio of 1.5.
        const double centre = target_.value[0];
        const double spread = target_.value[1];
        targetFrequency_ = centre + spread * (static_cast<double>(current) - pitch->mean) / pitch->deviation;
    }
}

void VAudioNodeSmartVibratoFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap,
                                                bool fullSpectrum) noexcept {
    updateTarget();
    // A target mapped to 0 or below, or a reference not yet set, gives ratio 1.
    ratio_ = targetFrequency_ > 0.0 && lastPitch_ > 0.0 ? targetFrequency_ / lastPitch_ : 1.0;
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_, vibratoShift,
                   formants_.value ? &envelope_ : nullptr, envelopePoints_.value);
}

}  // namespace kestrane::core::nodes
