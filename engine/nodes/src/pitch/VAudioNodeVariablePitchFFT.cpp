#include "kestrane/nodes/pitch/VAudioNodeVariablePitchFFT.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// The input range that maps onto the output range.
constexpr float lowestInput = 80.0f;
constexpr float highestInput = 400.0f;
constexpr dsp::SpectralPitchShifter::Options variablePitchShift{
    .target = dsp::SpectralPitchShifter::TargetPrecision::doublePrecision};

}  // namespace

constexpr Setting VAudioNodeVariablePitchFFT::settings[] = {
    numberSetting(names::inputFrequency, inputFrequencyId, lowestInput, highestInput, lowestInput,
                  "Input frequency in Hz"),
    numberSetting(names::outputLow, outputLowId, 40.0f, 800.0f, 40.0f, "Output frequency for 80 Hz").appliedByNode(),
    numberSetting(names::outputHigh, outputHighId, 40.0f, 800.0f, 800.0f, "Output frequency for 400 Hz")
        .appliedByNode(),
    switchSetting(names::formants, formantsId, false, SettingRule::onAboveHalf),
    wholeNumberSetting(names::envelopePoints, envelopePointsId, 2, 50, 50),
    numberSetting(names::sensitivity, sensitivityId, 0.01f, 50.0f, 8.0f),
};

VAudioNodeVariablePitchFFT::VAudioNodeVariablePitchFFT() : VAudioNodeVariablePitchFFT(NodeConstructorContext{}) {}

VAudioNodeVariablePitchFFT::VAudioNodeVariablePitchFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      inputFrequency_(settings[0]),
      outputLow_(settings[1]),
      outputHigh_(settings[2]),
      formants_(settings[3]),
      envelopePoints_(settings[4]),
      sensitivity_(settings[5]) {
    registerSettings(settings,
                     {&inputFrequency_, &outputLow_, &outputHigh_, &formants_, &envelopePoints_, &sensitivity_});
}

std::string_view VAudioNodeVariablePitchFFT::getTypeName() const { return "VAudioNodeVariablePitchFFT"; }

std::string_view VAudioNodeVariablePitchFFT::getVersion() const { return "1.0.0"; }

int VAudioNodeVariablePitchFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case outputLowId:
            if (outputLow_.setValueClamped(value) > outputHigh_.value) {
                outputHigh_.value = outputLow_.value;
            }
            return id;
        case outputHighId:
            if (outputHigh_.setValueClamped(value) < outputLow_.value) {
                outputLow_.value = outputHigh_.value;
            }
            return id;
        default: return -1;
    }
}

void VAudioNodeVariablePitchFFT::followInput() {
    const float input = inputFrequency_.value;
    const bool moved =
        std::abs(input - static_cast<float>(lastInput_)) > static_cast<float>(lastInput_) / sensitivity_.value * 0.5f;
    if (lastInput_ < 0.0 || moved) {
        lastInput_ = input;
        const double low = outputLow_.value;
        const double high = outputHigh_.value;
        target_ = low + (high - low) * (input - lowestInput) / (highestInput - lowestInput);
    }
    ratio_ = static_cast<float>(target_ > 0.0 && lastInput_ > 0.0 ? target_ / lastInput_ : 1.0);
}

void VAudioNodeVariablePitchFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap,
                                                 bool fullSpectrum) noexcept {
    followInput();
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_, variablePitchShift,
                   formants_.value ? &envelope_ : nullptr, envelopePoints_.value);
}

}  // namespace kestrane::core::nodes
