/*
 * Strengthens bass by adding harmonics derived from the low band. Butterworth cascades split the
 * input at the crossover; harmonicsOf turns the low band into a ramp, band-limits it and evens out
 * its level; mix then adds low band, high band and harmonics by gain and mode. Stereo splits each
 * channel separately but shares one harmonics path, with its single ramp and gain state. Changing
 * a frequency or order clears the filter memories and redesigns all four cascades.
 */
#include "kestrane/nodes/filters/VAudioNodeBassEnhancer.hpp"

#include "kestrane/dsp/ButterworthDesign.hpp"
#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using Enhancer = VAudioNodeBassEnhancer;

// Must equal the lower bound of the harmonics gain setting, since setParameter compares requests
// with it to mute.
constexpr float mutedHarmonicsDb = -100.0f;
// The compressor's knee: 5 dB wide around a threshold of 0 dB.
constexpr float halfKneeDb = 2.5f;

// Output level of the upward compressor's static curve: quiet levels are divided by the ratio.
float compressedLevelDb(float levelDb, float ratio) {
    // A level of -60 dB at ratio 4 becomes -15 dB, a boost of 45 dB. NaN takes this branch and
    // stays NaN.
    if (levelDb < -halfKneeDb || std::isnan(levelDb)) {
        return levelDb / ratio;
    }
    if (levelDb > halfKneeDb) {
        return levelDb;
    }
    // A quadratic joins the two straight parts without a step. At -2.5 dB t is -5 and the result
    // is -2.5 / ratio, as in the lower branch; at 2.5 dB t is 0 and the level is unchanged. The
    // factor 0.1 is 1 / (2 * 5), from the knee width.
    const float t = levelDb - halfKneeDb;
    return levelDb - 0.1f * t * (t / ratio - t);
}

struct ModeWeights {
    int low, high, harmonics;
};
// Indexed by the mode setting: 0 plays the low band alone, 1 the full mix, 2 the harmonics alone.
// The table needs one row for each value in the setting's range.
constexpr ModeWeights modeWeights[] = {{1, 0, 0}, {1, 1, 1}, {0, 0, 1}};

}  // namespace

constexpr Setting VAudioNodeBassEnhancer::settings[] = {
    numberSetting(names::inputGain, inputGainId, -100.0f, 12.0f, 0.0f, "Input gain (dB)").appliedByNode(),
    numberSetting(names::bassLowGain, lowGainId, -100.0f, 12.0f, 0.0f, "Low band gain (dB)").appliedByNode(),
    numberSetting(names::bassHarmonicsGain, harmonicsGainId, -100.0f, 12.0f, -32.0f, "Harmonics gain (dB)")
        .appliedByNode(),
    numberSetting(names::bassCrossover, crossoverId, 32.0f, 256.0f, 120.0f, "Crossover frequency (Hz)").appliedByNode(),
    numberSetting(names::bassHarmonicsHighPass, harmonicsHighPassId, 16.0f, 260.0f, 120.0f, "Harmonics high-pass (Hz)")
        .appliedByNode(),
    numberSetting(names::bassHarmonicsLowPass, harmonicsLowPassId, 32.0f, 1200.0f, 300.0f, "Harmonics low-pass (Hz)")
        .appliedByNode(),
    wholeNumberSetting(names::bassCrossoverOrder, crossoverOrderId, 0, 7, 3, "Crossover order - 1").appliedByNode(),
    wholeNumberSetting(names::bassHarmonicsLowPassOrder, harmonicsLowPassOrderId, 0, 7, 3,
                       "Harmonics low-pass order - 1")
        .appliedByNode(),
    wholeNumberSetting(names::bassHarmonicsHighPassOrder, harmonicsHighPassOrderId, 0, 7, 3,
                       "Harmonics high-pass order - 1")
        .appliedByNode(),
    numberSetting(names::ratio, ratioId, 1.0f, 4.0f, 1.0f, "Harmonics compression ratio"),
    numberSetting(names::smoothingTime, smoothingTimeId, 10.0f, 30.0f, 20.0f, "Gain smoothing (ms)"),
    wholeNumberSetting(names::bassMode, modeId, 0, 2, 1, "Mix mode").appliedByNode(),
};

VAudioNodeBassEnhancer::VAudioNodeBassEnhancer(const NodeConstructorContext& context)
    : FAudioNode(context),
      inputGain_(settings[0]),
      lowGain_(settings[1]),
      harmonicsGain_(settings[2]),
      crossover_(settings[3]),
      harmonicsHighPassHz_(settings[4]),
      harmonicsLowPassHz_(settings[5]),
      crossoverOrder_(settings[6]),
      harmonicsLowPassOrder_(settings[7]),
      harmonicsHighPassOrder_(settings[8]),
      ratio_(settings[9]),
      smoothingTime_(settings[10]),
      mode_(settings[11]),
      harmonicsGainLinear_(decibelsToLinear(harmonicsGain_.value)) {
    registerSettings(settings, {&inputGain_, &lowGain_, &harmonicsGain_, &crossover_, &harmonicsHighPassHz_,
                                &harmonicsLowPassHz_, &crossoverOrder_, &harmonicsLowPassOrder_,
                                &harmonicsHighPassOrder_, &ratio_, &smoothingTime_, &mode_});
    // Comes last because it reads the frequency and order settings initialised above.
    design();
}

std::string_view VAudioNodeBassEnhancer::getTypeName() const { return "VAudioNodeBassEnhancer"; }

std::string_view VAudioNodeBassEnhancer::getVersion() const { return "1.0.2"; }

int VAudioNodeBassEnhancer::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    // Gains and mode update a cached number and return. Frequencies and orders break out to the
    // shared reset and redesign below. Ratio and smoothing time have no case; the processing code
    // reads their settings directly.
    switch (id) {
        case inputGainId: inputGainLinear_ = decibelsToLinear(inputGain_.setValueClamped(value)); return id;
        case lowGainId: lowGainLinear_ = decibelsToLinear(lowGain_.setValueClamped(value)); return id;
        case harmonicsGainId: {
            // Only the bottom of the range itself mutes; a lower request is clamped to it but still sounds.
            const bool muted = value == mutedHarmonicsDb || std::isnan(value);
            // A request of -120 is stored as -100 and gives a gain of 0.00001, while -100 itself
            // gives exactly 0.
            const float db = harmonicsGain_.setValueClamped(value);
            harmonicsGainLinear_ = muted ? 0.0f : decibelsToLinear(db);
            return id;
        }
        case crossoverId: crossover_.setValueClamped(value); break;
        case harmonicsHighPassId: harmonicsHighPassHz_.setValueClamped(value); break;
        case harmonicsLowPassId: harmonicsLowPassHz_.setValueClamped(value); break;
        case crossoverOrderId: crossoverOrder_.setValueClamped(value); break;
        case harmonicsLowPassOrderId: harmonicsLowPassOrder_.setValueClamped(value); break;
        case harmonicsHighPassOrderId: harmonicsHighPassOrder_.setValueClamped(value); break;
        case modeId: {
            // The clamp to 0..2 keeps the index inside the table.
            const ModeWeights& weights = modeWeights[mode_.setValueClamped(value)];
            lowWeight_ = weights.low;
            highWeight_ = weights.high;
            harmonicsWeight_ = weights.harmonics;
            return id;
        }
        default: return -1;
    }
    // A new frequency or order starts every filter from silence.
    lowMemory_ = {};
    highMemory_ = {};
    harmonicsLowPassMemory_.clear();
    harmonicsHighPassMemory_.clear();
    // The ramp, the previous low sample and the smoothed gain are not reset, so the harmonics
    // generator carries on from where it was.
    design();
    return id;
}

// Every frequency range lies below the Nyquist frequency of the lowest engine rate.
void VAudioNodeBassEnhancer::design() {
    using dsp::FilterResponse;
    // Emptied first so that no section of an earlier, higher order remains.
    for (dsp::BiquadCascade* cascade : {&lowPass_, &highPass_, &harmonicsLowPass_, &harmonicsHighPass_}) {
        cascade->clear();
    }
    // The order settings hold the order minus one, so the default 3 designs a fourth-order filter.
    // Both halves of the crossover use the same order and frequency.
    dsp::designButterworth(lowPass_, FilterResponse::LowPass, crossoverOrder_.value + 1, crossover_.value, sampleRate_);
    dsp::designButterworth(highPass_, FilterResponse::HighPass, crossoverOrder_.value + 1, crossover_.value,
                           sampleRate_);
    dsp::designButterworth(harmonicsLowPass_, FilterResponse::LowPass, harmonicsLowPassOrder_.value + 1,
                           harmonicsLowPassHz_.value, sampleRate_);
    dsp::designButterworth(harmonicsHighPass_, FilterResponse::HighPass, harmonicsHighPassOrder_.value + 1,
                           harmonicsHighPassHz_.value, sampleRate_);
}

// Advances the shared ramp, filter and gain state by one sample, so it must be called exactly once
// per frame, in time order.
float VAudioNodeBassEnhancer::harmonicsOf(float low, bool blockStart, float smoothing) {
    // The ramp climbs by the low band's magnitude and restarts at each upward zero crossing (a NaN counts
    // as above zero); the first sample of a block only climbs.
    const bool upwardCrossing = !(low <= 0.0f) && previousLow_ <= 0.0f;
    // The increment is the previous sample's magnitude. For low values -0.2, 0.1, 0.3 the ramp
    // restarts at 0 on 0.1 and stands at 0.1 on 0.3. This gives a sawtooth-like wave that repeats
    // with the bass period and so contains its harmonics.
    ramp_ = !blockStart && upwardCrossing ? 0.0f : ramp_ + std::fabs(previousLow_);
    // Updated after the crossing test and the ramp, which both need the old value.
    previousLow_ = low;
    float h =
        harmonicsHighPass_.process(harmonicsLowPass_.process(ramp_, harmonicsLowPassMemory_), harmonicsHighPassMemory_);
    const float levelDb = dsp::levelDb(h);
    // What is smoothed is the gain in dB, the curve's output minus its input, not the signal. At
    // ratio 1 the curve returns its input, so the gain settles towards 0 dB.
    smoothedGainDb_ =
        smoothedGainDb_ * smoothing + (1.0f - smoothing) * (compressedLevelDb(levelDb, ratio_.value) - levelDb);
    h *= dsp::decibelsToGain(smoothedGainDb_);
    return h;
}

// The high band has a weight but no gain setting of its own. Weights are 0 or 1, so the mode
// switches each part on or off without altering the stored gains.
float VAudioNodeBassEnhancer::mix(float high, float low, float harmonics) const {
    const auto weighted = [](int weight, float gain) { return static_cast<float>(weight) * gain; };
    return limitSample(std::fma(static_cast<float>(highWeight_), high,
                                std::fma(weighted(harmonicsWeight_, harmonicsGainLinear_), harmonics,
                                         weighted(lowWeight_, lowGainLinear_) * low)));
}

void VAudioNodeBassEnhancer::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    // Computed once per block, so a new smoothing time takes effect with the next block.
    const float smoothing = dsp::smoothingCoefficient(smoothingTime_.value, sampleRate_);
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = inputGainLinear_ * samples[i];
        // Mono uses the same memory slots as the left channel in processStereo.
        const float low = lowPass_.process(x, lowMemory_[0]);
        const float high = highPass_.process(x, highMemory_[0]);
        samples[i] = mix(high, low, harmonicsOf(low, i == 0, smoothing));
    }
}

void VAudioNodeBassEnhancer::processStereo(float* left, float* right, std::size_t frames) noexcept {
    makeInputSafe(left, right, frames);
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    const float smoothing = dsp::smoothingCoefficient(smoothingTime_.value, sampleRate_);
    for (std::size_t i = 0; i < frames; ++i) {
        const float l = inputGainLinear_ * left[i];
        const float r = inputGainLinear_ * right[i];
        // Here each band is limited before it reaches the harmonics and the mix; processMono
        // limits the final mix.
        const float lowLeft = limitSample(lowPass_.process(l, lowMemory_[0]));
        const float lowRight = limitSample(lowPass_.process(r, lowMemory_[1]));
        const float highLeft = limitSample(highPass_.process(l, highMemory_[0]));
        const float highRight = limitSample(highPass_.process(r, highMemory_[1]));
        // One set of harmonics from the sum of both low bands.
        const float harmonics = harmonicsOf(lowLeft + lowRight, i == 0, smoothing);
        left[i] = mix(highLeft, lowLeft, harmonics);
        right[i] = mix(highRight, lowRight, harmonics);
    }
}

}  // namespace kestrane::core::nodes
