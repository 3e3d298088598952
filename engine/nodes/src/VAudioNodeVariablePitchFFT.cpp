#include "kestrane/nodes/VAudioNodeVariablePitchFFT.hpp"

#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::inputFrequency, VAudioNodeVariablePitchFFT::inputFrequencyId},
    {names::outputLow, VAudioNodeVariablePitchFFT::outputLowId},
    {names::outputHigh, VAudioNodeVariablePitchFFT::outputHighId},
    {names::formants, VAudioNodeVariablePitchFFT::formantsId},
    {names::envelopePoints, VAudioNodeVariablePitchFFT::envelopePointsId},
    {names::sensitivity, VAudioNodeVariablePitchFFT::sensitivityId},
};

// The input range that maps onto the output range.
constexpr float lowestInput = 80.0f;
constexpr float highestInput = 400.0f;
constexpr int linkDriven = 1;
constexpr SpectralPitchShifter::Options shiftOptions{.target = SpectralPitchShifter::TargetPrecision::doublePrecision};

}  // namespace

VAudioNodeVariablePitchFFT::VAudioNodeVariablePitchFFT() : VAudioNodeVariablePitchFFT(NodeConstructorContext{}) {}

VAudioNodeVariablePitchFFT::VAudioNodeVariablePitchFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      inputFrequency_(std::string(names::inputFrequency), lowestInput, lowestInput, highestInput,
                      "Input frequency in Hz", linkDriven),
      outputLow_(std::string(names::outputLow), 40.0f, 40.0f, 800.0f, "Output frequency for 80 Hz", linkDriven),
      outputHigh_(std::string(names::outputHigh), 800.0f, 40.0f, 800.0f, "Output frequency for 400 Hz", linkDriven),
      formants_(std::string(names::formants), false),
      envelopePoints_(std::string(names::envelopePoints), 50, 2, 50),
      sensitivity_(std::string(names::sensitivity), 8.0f, 0.01f, 50.0f, {}, linkDriven) {
    registerVariables({&inputFrequency_, &outputLow_, &outputHigh_, &formants_, &envelopePoints_, &sensitivity_});
}

std::string_view VAudioNodeVariablePitchFFT::getTypeName() const { return "VAudioNodeVariablePitchFFT"; }

std::string_view VAudioNodeVariablePitchFFT::getVersion() const { return "1.0.0"; }

int VAudioNodeVariablePitchFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case inputFrequencyId:
            inputFrequency_.setValueClamped(value);
            return id;
        case sensitivityId:
            sensitivity_.setValueClamped(value);
            return id;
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
        case formantsId:
            formants_.value = value > 0.5f;
            return id;
        case envelopePointsId:
            envelopePoints_.setValueClamped(value);
            return id;
        default:
            return -1;
    }
}

int VAudioNodeVariablePitchFFT::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

void VAudioNodeVariablePitchFFT::followInput() {
    const float input = inputFrequency_.value;
    const bool moved = std::abs(input - static_cast<float>(lastInput_)) >
                       static_cast<float>(lastInput_) / sensitivity_.value * 0.5f;
    if (lastInput_ < 0.0 || moved) {
        lastInput_ = input;
        const double low = outputLow_.value;
        const double high = outputHigh_.value;
        target_ = low + (high - low) * (input - lowestInput) / (highestInput - lowestInput);
    }
    ratio_ = static_cast<float>(target_ > 0.0 && lastInput_ > 0.0 ? target_ / lastInput_ : 1.0);
}

void VAudioNodeVariablePitchFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap,
                                                 bool fullSpectrum) {
    followInput();
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_, shiftOptions,
                   formants_.value ? &envelope_ : nullptr, envelopePoints_.value);
}

}  // namespace kestrane::core::nodes
