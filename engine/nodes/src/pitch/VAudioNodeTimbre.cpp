#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using Timbre = VAudioNodeTimbre;

constexpr std::array<NamedId, 16> ownIds{{{names::timbreGain, Timbre::gainId},
                                          {names::semitones, Timbre::semitonesId},
                                          {names::timbreMacroPitch, Timbre::macroPitchId},
                                          {names::timbreFollow, Timbre::followId},
                                          {names::timbreTargetCents, Timbre::targetCentsId},
                                          {names::timbreMacroTimbre, Timbre::macroTimbreId},
                                          {names::timbreMacroX, Timbre::macroXId},
                                          {names::timbreMacroY, Timbre::macroYId},
                                          {names::timbrePoint1, Timbre::firstPointId},
                                          {names::timbrePoint2, Timbre::firstPointId + 1},
                                          {names::timbrePoint3, Timbre::firstPointId + 2},
                                          {names::timbrePoint4, Timbre::firstPointId + 3},
                                          {names::timbrePoint5, Timbre::firstPointId + 4},
                                          {names::timbreFineAnalysis, Timbre::fineAnalysisId},
                                          {names::timbreQuality, Timbre::qualityId},
                                          {names::timbreAlternativeVoicing, Timbre::alternativeVoicingId}}};

constexpr std::array<std::string_view, dsp::TimbreEngine::controlCount> pointNames{
    names::timbrePoint1, names::timbrePoint2, names::timbrePoint3, names::timbrePoint4, names::timbrePoint5};

VariableFloat controlVariable(std::string_view name) { return VariableFloat(std::string(name), 0.0f, -1.0f, 1.0f); }

VariableInteger switchVariable(std::string_view name, int defaultValue) {
    return VariableInteger(std::string(name), defaultValue, 0, 1);
}

// What truncating the value toward zero gives 0 for (no number counts as 0).
bool truncatesToZero(float value) { return !(std::fabs(value) >= 1.0f); }

}  // namespace

VAudioNodeTimbre::VAudioNodeTimbre() : VAudioNodeTimbre(NodeConstructorContext{}) {}

VAudioNodeTimbre::VAudioNodeTimbre(const NodeConstructorContext& context)
    : FAudioNode(context),
      gain_(std::string(names::timbreGain), 1.0f, 0.0f, 5.0f),
      semitones_(std::string(names::semitones), 0.0f, -24.0f, 24.0f),
      macroPitch_(switchVariable(names::timbreMacroPitch, 0)),
      follow_(switchVariable(names::timbreFollow, 0)),
      targetCents_(std::string(names::timbreTargetCents), -1800.0f, -3600.0f, 0.0f),
      macroTimbre_(switchVariable(names::timbreMacroTimbre, 0)),
      macroX_(controlVariable(names::timbreMacroX)),
      macroY_(controlVariable(names::timbreMacroY)),
      points_{controlVariable(pointNames[0]), controlVariable(pointNames[1]), controlVariable(pointNames[2]),
              controlVariable(pointNames[3]), controlVariable(pointNames[4])},
      fineAnalysis_(switchVariable(names::timbreFineAnalysis, 1)),
      quality_(std::string(names::timbreQuality), 2, 0, 2),
      alternativeVoicing_(switchVariable(names::timbreAlternativeVoicing, 0)),
      input_(fifoCapacity),
      output_(fifoCapacity),
      builder_(wantedSetup()) {
    registerVariables({&gain_, &semitones_, &macroPitch_, &follow_, &targetCents_, &macroTimbre_, &macroX_, &macroY_,
                       &alternativeVoicing_, &quality_, &fineAnalysis_});
    for (VariableFloat& point : points_)
        registerVariables({&point});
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

bool VAudioNodeTimbre::engineUpToDate() const { return engine_.runtime()->setup() == wantedSetup(); }

float VAudioNodeTimbre::pitchRatio() const {
    return static_cast<float>(std::pow(2.0, static_cast<double>(semitones_.value * 0.083333336f)));
}

void VAudioNodeTimbre::copyBandValues() {
    for (std::size_t k = 0; k < points_.size(); ++k)
        bandValues_[k] = points_[k].value;
}

void VAudioNodeTimbre::setControlPoints() {
    for (int k = 0; k < dsp::TimbreEngine::controlCount; ++k)
        engine_.setControlPoint(k, bandValues_[k]);
}

void VAudioNodeTimbre::reconfigure() {
    if (running_) {
        builder_.request(fineAnalysis_.value != 0, alternativeVoicing_.value != 0, quality_.value);
        return;
    }
    engine_.install(std::make_unique<dsp::TimbreRuntime>(wantedSetup()));
    setControlPoints();
}

void VAudioNodeTimbre::processMono(float* samples, std::size_t frames) noexcept {
    running_ = true;
    if (builder_.installFinished(engine_))
        setControlPoints();
    inSlices(frames, sliceFrames,
             [&](std::size_t offset, std::size_t count) { processSlice(samples + offset, count); });
}

void VAudioNodeTimbre::processSlice(float* samples, std::size_t frames) {
    input_.writeSome(samples, frames);
    const bool ready = input_.size() >= startThreshold;
    std::fill_n(samples, frames, 0.0f);
    if (!ready)
        return;
    while (input_.size() >= engineFrame && output_.size() < frames) {
        frame_.fill(0.0f);
        input_.readSome(frame_.data(), engineFrame);
        const int produced = engine_.pushInput(frame_.data(), static_cast<int>(engineFrame));
        while (engine_.availableOutput() >= static_cast<int>(engineFrame))
            engine_.readOutput(frame_.data(), static_cast<int>(engineFrame));
        const auto keep = std::min(static_cast<std::size_t>(std::max(produced, 0)), frame_.size());
        output_.writeSome(frame_.data(), keep);
    }
    if (output_.size() >= frames)
        output_.readSome(samples, frames);
}

int VAudioNodeTimbre::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1)
        return handled;
    if (id >= firstPointId && id < firstPointId + dsp::TimbreEngine::controlCount) {
        const auto k = static_cast<std::size_t>(id - firstPointId);
        bandValues_[k] = points_[k].setValueClamped(value);
        setControlPoints();
        return id;
    }
    switch (id) {
        case gainId:
            gain_.setValueClamped(value);
            engine_.outputGain = value;
            return id;
        case semitonesId:
            semitones_.setValueClamped(value);
            engine_.pitchRatio = pitchRatio();
            return id;
        case macroPitchId:
            engine_.targetFromControls = macroPitch_.setValueClamped(value) != 0;
            if (truncatesToZero(value))
                engine_.targetCents = std::trunc(targetCents_.value);
            return id;
        case followId:
            engine_.pitchTracking = follow_.setValueClamped(value) != 0;
            if (truncatesToZero(value))
                engine_.pitchRatio = pitchRatio();
            return id;
        case targetCentsId: engine_.targetCents = std::trunc(targetCents_.setValueClamped(value)); return id;
        case macroTimbreId:
            engine_.controlMode = macroTimbre_.setValueClamped(value);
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
        case macroXId: engine_.controlA = macroX_.setValueClamped(value); return id;
        case macroYId: engine_.controlB = macroY_.setValueClamped(value); return id;
        case fineAnalysisId:
        case qualityId:
        case alternativeVoicingId: {
            VariableInteger& setting =
                id == fineAnalysisId ? fineAnalysis_ : (id == qualityId ? quality_ : alternativeVoicing_);
            const int before = setting.value;
            // A value that clamps to the current one changes nothing: a rebuild would only drop buffered voice.
            if (setting.setValueClamped(value) != before)
                reconfigure();
            return id;
        }
        default: return -1;
    }
}

int VAudioNodeTimbre::getParameterId(std::string_view name) const {
    return baseOrOwnId(FAudioNode::getParameterId(name), ownIds, name);
}

}  // namespace kestrane::core::nodes
