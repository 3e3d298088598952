/*
 * Runs a mono voice through a timbre engine that works on fixed frames, with a queue on each side
 * to bridge the caller's block size. processMono cuts a block into slices, and processSlice queues
 * the input, feeds whole frames to the engine and hands back output or silence. setParameter
 * updates the stored setting, then carries it to engine_ directly, except that quality, fine
 * analysis and alternative voicing need a new runtime. Before processing starts that runtime is
 * built on the spot; afterwards builder_ is asked for it and processMono installs it at the start
 * of a block.
 */
#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::core::nodes {
namespace {

// What truncating the value toward zero gives 0 for (no number counts as 0).
bool truncatesToZero(float value) { return !(std::fabs(value) >= 1.0f); }

}  // namespace

VAudioNodeTimbre::VAudioNodeTimbre() : VAudioNodeTimbre(NodeConstructorContext{}) {}

// Every setting changes the engine besides its Variable (see setParameter); the output gain reaches the
// engine as given, the other numbers as clamped.
constexpr Setting VAudioNodeTimbre::settings[] = {
    numberSetting(names::timbreGain, gainId, 0.0f, 5.0f, 1.0f),
    numberSetting(names::semitones, semitonesId, -24.0f, 24.0f, 0.0f),
    wholeNumberSetting(names::timbreMacroPitch, macroPitchId, 0, 1, 0),
    wholeNumberSetting(names::timbreFollow, followId, 0, 1, 0),
    numberSetting(names::timbreTargetCents, targetCentsId, -3600.0f, 0.0f, -1800.0f),
    wholeNumberSetting(names::timbreMacroTimbre, macroTimbreId, 0, 1, 0),
    numberSetting(names::timbreMacroX, macroXId, -1.0f, 1.0f, 0.0f),
    numberSetting(names::timbreMacroY, macroYId, -1.0f, 1.0f, 0.0f),
    numberSetting(names::timbrePoint1, firstPointId, -1.0f, 1.0f, 0.0f),
    numberSetting(names::timbrePoint2, firstPointId + 1, -1.0f, 1.0f, 0.0f),
    numberSetting(names::timbrePoint3, firstPointId + 2, -1.0f, 1.0f, 0.0f),
    numberSetting(names::timbrePoint4, firstPointId + 3, -1.0f, 1.0f, 0.0f),
    numberSetting(names::timbrePoint5, firstPointId + 4, -1.0f, 1.0f, 0.0f),
    wholeNumberSetting(names::timbreFineAnalysis, fineAnalysisId, 0, 1, 1),
    wholeNumberSetting(names::timbreQuality, qualityId, 0, 2, 2),
    wholeNumberSetting(names::timbreAlternativeVoicing, alternativeVoicingId, 0, 1, 0),
};

// wantedSetup reads the sample rate and the three structural settings, so those members have to be
// initialised before builder_.
VAudioNodeTimbre::VAudioNodeTimbre(const NodeConstructorContext& context)
    : FAudioNode(context),
      gain_(settings[0]),
      semitones_(settings[1]),
      macroPitch_(settings[2]),
      follow_(settings[3]),
      targetCents_(settings[4]),
      macroTimbre_(settings[5]),
      macroX_(settings[6]),
      macroY_(settings[7]),
      points_{VariableFloat(settings[8]), VariableFloat(settings[9]), VariableFloat(settings[10]),
              VariableFloat(settings[11]), VariableFloat(settings[12])},
      fineAnalysis_(settings[13]),
      quality_(settings[14]),
      alternativeVoicing_(settings[15]),
      input_(fifoCapacity),
      output_(fifoCapacity),
      builder_(wantedSetup()) {
    registerSettings(settings, {&gain_, &semitones_, &macroPitch_, &follow_, &targetCents_, &macroTimbre_, &macroX_,
                                &macroY_, &points_[0], &points_[1], &points_[2], &points_[3], &points_[4],
                                &fineAnalysis_, &quality_, &alternativeVoicing_});
    copyBandValues();
    engine_.install(std::make_unique<dsp::TimbreRuntime>(wantedSetup()));
}

std::string_view VAudioNodeTimbre::getTypeName() const { return "VAudioNodeTimbre"; }

std::string_view VAudioNodeTimbre::getVersion() const { return "1.0.1"; }

dsp::TimbreSetup VAudioNodeTimbre::wantedSetup() const {
    return dsp::TimbreSetup{.channels = 1,
                            .sampleRate = sampleRate_,
                            .blockSize = -1,
                            .fineAnalysis = fineAnalysis_.value != 0,
                            .alternativeVoicing = alternativeVoicing_.value != 0,
                            .mode = 1,
                            .quality = quality_.value};
}

// False from a change of a structural setting until a matching runtime is installed.
bool VAudioNodeTimbre::engineUpToDate() const { return engine_.runtime()->setup() == wantedSetup(); }

float VAudioNodeTimbre::pitchRatio() const {
    // The factor is 1/12: 12 semitones give 2 and -24 give 0.25.
    return static_cast<float>(std::pow(2.0, static_cast<double>(semitones_.value * 0.083333336f)));
}

// setControlPoints feeds the engine from bandValues_, not from points_, so a changed point has to
// be copied before it can reach the engine.
void VAudioNodeTimbre::copyBandValues() {
    for (std::size_t k = 0; k < points_.size(); ++k)
        bandValues_[k] = points_[k].value;
}

void VAudioNodeTimbre::setControlPoints() {
    for (int k = 0; k < dsp::TimbreEngine::controlCount; ++k)
        engine_.setControlPoint(k, bandValues_[k]);
}

void VAudioNodeTimbre::reconfigure() {
    // The first processMono call sets running_. From then on the build is only requested, and the
    // old runtime stays in use until processMono finds the new one finished.
    if (running_) {
        builder_.request(fineAnalysis_.value != 0, alternativeVoicing_.value != 0, quality_.value);
        return;
    }
    engine_.install(std::make_unique<dsp::TimbreRuntime>(wantedSetup()));
    setControlPoints();
}

void VAudioNodeTimbre::processMono(float* samples, std::size_t frames) noexcept {
    running_ = true;
    // The swap comes before the slices, so a whole block uses one runtime. As in reconfigure, the
    // band values are sent again after it.
    if (builder_.installFinished(engine_))
        setControlPoints();
    inSlices(frames, sliceFrames,
             [&](std::size_t offset, std::size_t count) { processSlice(samples + offset, count); });
}

void VAudioNodeTimbre::processSlice(float* samples, std::size_t frames) {
    // The buffer is input and output at once, so it has to be queued before it is cleared.
    // Clearing also provides the silence returned while the input is below the threshold or too
    // little output is ready.
    input_.writeSome(samples, frames);
    const bool ready = input_.size() >= startThreshold;
    std::fill_n(samples, frames, 0.0f);
    if (!ready)
        return;
    // Stops once a slice of output is there and leaves the remaining input queued for the next
    // call.
    while (input_.size() >= engineFrame && output_.size() < frames) {
        frame_.fill(0.0f);
        input_.readSome(frame_.data(), engineFrame);
        const int produced = engine_.pushInput(frame_.data(), static_cast<int>(engineFrame));
        while (engine_.availableOutput() >= static_cast<int>(engineFrame))
            engine_.readOutput(frame_.data(), static_cast<int>(engineFrame));
        // A negative return counts as no output, and the cap keeps the copy within frame_.
        const auto keep = std::min(static_cast<std::size_t>(std::max(produced, 0)), frame_.size());
        output_.writeSome(frame_.data(), keep);
    }
    // Output is taken only as a full slice; a shorter remainder stays queued while this slice is
    // silent.
    if (output_.size() >= frames)
        output_.readSome(samples, frames);
}

// Picks out the settings that are part of TimbreSetup and so need a new runtime; null for every
// other id.
VariableInteger* VAudioNodeTimbre::structuralSetting(int id) {
    switch (id) {
        case fineAnalysisId: return &fineAnalysis_;
        case qualityId: return &quality_;
        case alternativeVoicingId: return &alternativeVoicing_;
        default: return nullptr;
    }
}

int VAudioNodeTimbre::setParameter(int id, float value) {
    VariableInteger* structural = structuralSetting(id);
    // Read before the base class stores the new value, so that the default branch below can tell
    // whether it changed.
    const int before = structural != nullptr ? structural->value : 0;
    const int handled = FAudioNode::setParameter(id, value);
    if (handled == -1 || id < gainId || id > alternativeVoicingId)
        return handled;
    if (id >= firstPointId && id < firstPointId + dsp::TimbreEngine::controlCount) {
        const auto k = static_cast<std::size_t>(id - firstPointId);
        bandValues_[k] = points_[k].value;
        setControlPoints();
        return id;
    }
    switch (id) {
        case gainId: engine_.outputGain = value; return id;
        case semitonesId: engine_.pitchRatio = pitchRatio(); return id;
        case macroPitchId:
            engine_.targetFromControls = macroPitch_.value != 0;
            // Switching off sends the target from its own setting again. The test looks at the raw
            // value, so 0.7 counts as off here.
            if (truncatesToZero(value))
                engine_.targetCents = std::trunc(targetCents_.value);
            return id;
        case followId:
            engine_.pitchTracking = follow_.value != 0;
            // With tracking off the ratio follows the semitones setting again.
            if (truncatesToZero(value))
                engine_.pitchRatio = pitchRatio();
            return id;
        // Whole cents, cut toward zero: -1800.7 becomes -1800.
        case targetCentsId: engine_.targetCents = std::trunc(targetCents_.value); return id;
        case macroTimbreId:
            engine_.controlMode = macroTimbre_.value;
            // Mode 0 works from the band values, the other mode from the X and Y pair, so the
            // values for the chosen mode are sent along with the switch.
            if (engine_.controlMode == 0) {
                setControlPoints();
            } else {
                engine_.controlA = macroX_.value;
                engine_.controlB = macroY_.value;
            }
            if (truncatesToZero(value)) {
                copyBandValues();
                setControlPoints();
            }
            return id;
        case macroXId: engine_.controlA = macroX_.value; return id;
        case macroYId: engine_.controlB = macroY_.value; return id;
        // Only the three structural ids may reach this branch, because structural is null for the
        // rest. A new id inside the range tested above needs its own case.
        default:
            // A value that clamps to the current one changes nothing: a rebuild would only drop buffered voice.
            if (structural->value != before)
                reconfigure();
            return id;
    }
}

}  // namespace kestrane::core::nodes
