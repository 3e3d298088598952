#include "kestrane/nodes/filters/VAudioNodeXover.hpp"

#include "kestrane/dsp/ButterworthDesign.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/DesignFrequency.hpp"
#include "support/NodeSettings.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {}  // namespace

constexpr Setting VAudioNodeXover::settings[] = {
    numberSetting(names::inputGain, inputGainId, -18.0f, 18.0f, 0.0f, "Input gain (dB)").appliedByNode(),
    wholeNumberSetting(names::band, bandId, 0, 3, 0, "Band").appliedByNode(),
    wholeNumberSetting(names::slope, slopeId, 0, 3, 0, "Slope").appliedByNode(),
    numberSetting(names::lowFrequency, lowFrequencyId, 20.0f, 20000.0f, 500.0f, "Low crossover (Hz)").appliedByNode(),
    numberSetting(names::midFrequency, midFrequencyId, 20.0f, 20000.0f, 2000.0f, "Mid crossover (Hz)").appliedByNode(),
    numberSetting(names::highFrequency, highFrequencyId, 20.0f, 20000.0f, 8000.0f, "High crossover (Hz)")
        .appliedByNode(),
    numberSetting(names::outputGain, outputGainId, -18.0f, 18.0f, 0.0f, "Output gain (dB)").appliedByNode(),
};

VAudioNodeXover::VAudioNodeXover(const NodeConstructorContext& context)
    : FAudioNode(context),
      inputGain_(settings[0]),
      band_(settings[1]),
      slope_(settings[2]),
      lowFrequency_(settings[3]),
      midFrequency_(settings[4]),
      highFrequency_(settings[5]),
      outputGain_(settings[6]),
      smoothing_(std::exp(-999.99994f / context.sampleRate)) {
    registerSettings(settings,
                     {&inputGain_, &band_, &slope_, &lowFrequency_, &midFrequency_, &highFrequency_, &outputGain_});
    design();
}

std::string_view VAudioNodeXover::getTypeName() const { return "VAudioNodeXover"; }

std::string_view VAudioNodeXover::getVersion() const { return "1.0.0"; }

void VAudioNodeXover::stepGains() {
    inputGainNow_ = smoothing_ * inputGainNow_ + (1.0f - smoothing_) * inputTarget_;
    outputGainNow_ = smoothing_ * outputGainNow_ + (1.0f - smoothing_) * outputTarget_;
}

int VAudioNodeXover::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case inputGainId:
            inputTarget_ = decibelsToLinear(inputGain_.setValueClamped(value));
            stepGains();
            return id;
        case outputGainId:
            outputTarget_ = decibelsToLinear(outputGain_.setValueClamped(value));
            stepGains();
            return id;
        case bandId: band_.setValueClamped(value); break;
        case slopeId:
            order_ = 2 * slope_.setValueClamped(value) + 2;
            for (std::size_t c = 0; c < cascadeCount; ++c) {
                cascades_[c].clear();
                memories_[c][0].clear();
                memories_[c][1].clear();
            }
            break;
        case lowFrequencyId: lowFrequency_.setValueClamped(value); break;
        case midFrequencyId: midFrequency_.setValueClamped(value); break;
        case highFrequencyId: highFrequency_.setValueClamped(value); break;
        default: return -1;
    }
    design();
    return id;
}

void VAudioNodeXover::design() {
    const float fs = sampleRate_;
    const float low = designFrequency(lowFrequency_.value, fs);
    const float mid = designFrequency(midFrequency_.value, fs);
    const float high = designFrequency(highFrequency_.value, fs);
    using dsp::FilterResponse;
    dsp::designLinkwitzRiley(cascades_[LowPassMid], FilterResponse::LowPass, order_, mid, fs);
    dsp::designLinkwitzRiley(cascades_[LowPassLow], FilterResponse::LowPass, order_, low, fs);
    dsp::designLinkwitzRiley(cascades_[LowPassHigh], FilterResponse::LowPass, order_, high, fs);
    dsp::designLinkwitzRiley(cascades_[HighPassMid], FilterResponse::HighPass, order_, mid, fs);
    dsp::designLinkwitzRiley(cascades_[HighPassLow], FilterResponse::HighPass, order_, low, fs);
    dsp::designLinkwitzRiley(cascades_[HighPassHigh], FilterResponse::HighPass, order_, high, fs);
    // Orders 2 and 6 put the two sides of a split in opposite phase: one high-pass path is inverted.
    sign_ = order_ == 2 || order_ == 6 ? -1.0f : 1.0f;
    dsp::BiquadCascade& inverted = cascades_[band_.value <= 1 ? HighPassHigh : HighPassLow];
    dsp::SectionCoefficients first = inverted.section(0);
    first.b0 = static_cast<float>(static_cast<double>(first.b0) * sign_);
    first.b1 = static_cast<float>(static_cast<double>(first.b1) * sign_);
    first.b2 = static_cast<float>(static_cast<double>(first.b2) * sign_);
    inverted.setSection(0, first);
}

float VAudioNodeXover::processSample(float x, int channel) {
    x *= inputGainNow_;
    float y;
    switch (band_.value) {
        case 0: {
            const float v = run(LowPassMid, x, channel);
            y = run(LowPassLow, run(LowPassHigh, v, channel) + run(HighPassHigh, v, channel), channel);
            break;
        }
        case 1: {
            const float v = run(LowPassMid, x, channel);
            y = sign_ * run(HighPassLow, run(LowPassHigh, v, channel) + run(HighPassHigh, v, channel), channel);
            break;
        }
        case 2: {
            const float v = run(HighPassMid, x, channel);
            y = run(LowPassHigh, sign_ * (run(LowPassLow, v, channel) + run(HighPassLow, v, channel)), channel);
            break;
        }
        default: {
            const float v = run(HighPassMid, x, channel);
            y = sign_ *
                run(HighPassHigh, sign_ * (run(LowPassLow, v, channel) + run(HighPassLow, v, channel)), channel);
            break;
        }
    }
    return limitSample(outputGainNow_ * y);
}

void VAudioNodeXover::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    stepGains();
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = processSample(samples[i], 0);
    }
}

void VAudioNodeXover::processStereo(float* left, float* right, std::size_t frames) noexcept {
    makeInputSafe(left, right, frames);
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    stepGains();
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = processSample(left[i], 0);
        right[i] = processSample(right[i], 1);
    }
}

}  // namespace kestrane::core::nodes
