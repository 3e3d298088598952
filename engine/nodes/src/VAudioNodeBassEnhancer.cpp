/*
 * Strengthens bass by generating harmonics from the low band and mixing them with the low and high
 * bands. The input is scaled and split by a Butterworth low-pass and high-pass at one crossover;
 * harmonicsOf then turns the low band into a filtered, level-compressed ramp signal, and mix
 * weighs the three parts by mode. Filter memories, the ramp and the smoothed gain carry over from
 * block to block. setParameter caches linear gains and mode weights for the sample loops, while a
 * new frequency or order resets the filter memories and redesigns the filters.
 */
#include "kestrane/nodes/VAudioNodeBassEnhancer.hpp"

#include "kestrane/dsp/ButterworthDesign.hpp"
#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using Node = VAudioNodeBassEnhancer;

constexpr OwnParameter ownParameters[] = {
    {names::inputGain, Node::inputGainId},
    {names::bassLowGain, Node::lowGainId},
    {names::bassHarmonicsGain, Node::harmonicsGainId},
    {names::bassCrossover, Node::crossoverId},
    {names::bassHarmonicsHighPass, Node::harmonicsHighPassId},
    {names::bassHarmonicsLowPass, Node::harmonicsLowPassId},
    {names::bassCrossoverOrder, Node::crossoverOrderId},
    {names::bassHarmonicsLowPassOrder, Node::harmonicsLowPassOrderId},
    {names::bassHarmonicsHighPassOrder, Node::harmonicsHighPassOrderId},
    {names::ratio, Node::ratioId},
    {names::smoothingTime, Node::smoothingTimeId},
    {names::bassMode, Node::modeId},
};

// Must stay equal to the minimum of harmonicsGain_, because setParameter compares the raw request
// with it to decide on muting.
constexpr float mutedHarmonicsDb = -100.0f;
// The compressor's knee: 5 dB wide around a threshold of 0 dB.
constexpr float halfKneeDb = 2.5f;

// Converts decibels to an amplitude factor, 0.05 being 1/20. The default harmonics gain of -32 dB
// becomes 10^-1.6, about 0.025.
float linearGain(float db) { return std::pow(10.0f, 0.05f * db); }

// Output level of the upward compressor's static curve: quiet levels are divided by the ratio.
float compressedLevelDb(float levelDb, float ratio) {
    // Below the knee, -20 dB at a ratio of 4 becomes -5 dB, so the caller derives a boost of 15
    // dB. NaN takes this branch too and stays NaN.
    if (levelDb < -halfKneeDb || std::isnan(levelDb)) {
        return levelDb / ratio;
    }
    if (levelDb > halfKneeDb) {
        return levelDb;
    }
    // Here t runs from -5 at the lower knee edge to 0 at the upper one. The quadratic meets both
    // straight parts: at -2.5 dB it yields -2.5 / ratio, and at 2.5 dB the level itself. At 0 dB
    // and a ratio of 4, t is -2.5 and the result is about 0.47 dB. A ratio of 1 leaves the level
    // unchanged.
    const float t = levelDb - halfKneeDb;
    return levelDb - 0.1f * t * (t / ratio - t);
}

// Multipliers for the three parts of the mix; a zero silences a part without stopping its filters.
struct ModeWeights {
    int low, high, harmonics;
};
// Indexed directly by the mode value, so the number of rows must match the 0 to 2 range of mode_.
// Mode 0 passes the low band, mode 1 passes all three parts, and mode 2 passes the harmonics
// alone.
constexpr ModeWeights modeWeights[] = {{1, 0, 0}, {1, 1, 1}, {0, 0, 1}};

}  // namespace

// The order settings store the filter order minus one, so their default of 3 means a fourth-order
// filter. harmonicsGainLinear_ is computed from harmonicsGain_, which therefore has to be declared
// before it in the class, as members are initialised in declaration order.
VAudioNodeBassEnhancer::VAudioNodeBassEnhancer(const NodeConstructorContext& context)
    : FAudioNode(context),
      inputGain_(std::string(names::inputGain), 0.0f, -100.0f, 12.0f, "Input gain (dB)", 1),
      lowGain_(std::string(names::bassLowGain), 0.0f, -100.0f, 12.0f, "Low band gain (dB)", 1),
      harmonicsGain_(std::string(names::bassHarmonicsGain), -32.0f, -100.0f, 12.0f, "Harmonics gain (dB)", 1),
      crossover_(std::string(names::bassCrossover), 120.0f, 32.0f, 256.0f, "Crossover frequency (Hz)", 1),
      harmonicsHighPassHz_(std::string(names::bassHarmonicsHighPass), 120.0f, 16.0f, 260.0f, "Harmonics high-pass (Hz)", 1),
      harmonicsLowPassHz_(std::string(names::bassHarmonicsLowPass), 300.0f, 32.0f, 1200.0f, "Harmonics low-pass (Hz)", 1),
      crossoverOrder_(std::string(names::bassCrossoverOrder), 3, 0, 7, "Crossover order - 1"),
      harmonicsLowPassOrder_(std::string(names::bassHarmonicsLowPassOrder), 3, 0, 7, "Harmonics low-pass order - 1"),
      harmonicsHighPassOrder_(std::string(names::bassHarmonicsHighPassOrder), 3, 0, 7, "Harmonics high-pass order - 1"),
      ratio_(std::string(names::ratio), 1.0f, 1.0f, 4.0f, "Harmonics compression ratio", 0),
      smoothingTime_(std::string(names::smoothingTime), 20.0f, 10.0f, 30.0f, "Gain smoothing (ms)", 0),
      mode_(std::string(names::bassMode), 1, 0, 2, "Mix mode"),
      harmonicsGainLinear_(linearGain(harmonicsGain_.value)) {
    registerVariables({&inputGain_, &lowGain_, &harmonicsGain_, &crossover_, &harmonicsHighPassHz_, &harmonicsLowPassHz_,
                       &crossoverOrder_, &harmonicsLowPassOrder_, &harmonicsHighPassOrder_, &ratio_, &smoothingTime_, &mode_});
    // Has to come after the settings are initialised, since the filters are built from their
    // values.
    design();
}

std::string_view VAudioNodeBassEnhancer::getTypeName() const { return "VAudioNodeBassEnhancer"; }

std::string_view VAudioNodeBassEnhancer::getVersion() const { return "1.0.2"; }

int VAudioNodeBassEnhancer::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

int VAudioNodeBassEnhancer::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        // The cached factor is computed from the clamped value, so the sample loops need no power
        // function for this gain.
        case inputGainId: inputGainLinear_ = linearGain(inputGain_.setValueClamped(value)); return id;
        case lowGainId: lowGainLinear_ = linearGain(lowGain_.setValueClamped(value)); return id;
        case harmonicsGainId: {
            // Only the bottom of the range itself mutes; a lower request is clamped to it but still sounds.
            const bool muted = value == mutedHarmonicsDb || std::isnan(value);
            const float db = harmonicsGain_.setValueClamped(value);
            // NaN mutes as well, because the flag was taken from the raw request before clamping.
            harmonicsGainLinear_ = muted ? 0.0f : linearGain(db);
            return id;
        }
        // Cases that end in break continue to the filter reset and redesign below the switch.
        // Those that return skip it, so changing a gain, the ratio, the smoothing time or the mode
        // does not interrupt the filters.
        case crossoverId: crossover_.setValueClamped(value); break;
        case harmonicsHighPassId: harmonicsHighPassHz_.setValueClamped(value); break;
        case harmonicsLowPassId: harmonicsLowPassHz_.setValueClamped(value); break;
        case crossoverOrderId: crossoverOrder_.setValueClamped(value); break;
        case harmonicsLowPassOrderId: harmonicsLowPassOrder_.setValueClamped(value); break;
        case harmonicsHighPassOrderId: harmonicsHighPassOrder_.setValueClamped(value); break;
        case ratioId: ratio_.setValueClamped(value); return id;
        case smoothingTimeId: smoothingTime_.setValueClamped(value); return id;
        case modeId: {
            // The clamped return value is the index, which keeps an out-of-range request inside
            // the table.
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
    design();
    return id;
}

// Every frequency range lies below the Nyquist frequency of the lowest engine rate.
void VAudioNodeBassEnhancer::design() {
    using dsp::FilterResponse;
    // All four cascades are emptied and rebuilt together, even when one setting changed.
    for (dsp::BiquadCascade* cascade : {&lowPass_, &highPass_, &harmonicsLowPass_, &harmonicsHighPass_}) {
        cascade->clear();
    }
    // Low-pass and high-pass share the crossover frequency and order, so the two bands are always
    // split at the same point.
    dsp::designButterworth(lowPass_, FilterResponse::LowPass, crossoverOrder_.value + 1, crossover_.value, sampleRate_);
    dsp::designButterworth(highPass_, FilterResponse::HighPass, crossoverOrder_.value + 1, crossover_.value, sampleRate_);
    dsp::designButterworth(harmonicsLowPass_, FilterResponse::LowPass, harmonicsLowPassOrder_.value + 1,
                           harmonicsLowPassHz_.value, sampleRate_);
    dsp::designButterworth(harmonicsHighPass_, FilterResponse::HighPass, harmonicsHighPassOrder_.value + 1,
                           harmonicsHighPassHz_.value, sampleRate_);
}

// Advances the ramp, the harmonics filters and the gain smoother by one sample. It must therefore
// run exactly once per frame, which is why the stereo path calls it once on a summed low band
// instead of once per channel.
float VAudioNodeBassEnhancer::harmonicsOf(float low, bool blockStart, float smoothing) {
    // The ramp climbs by the low band's magnitude and restarts at each upward zero crossing (a NaN counts
    // as above zero); the first sample of a block only climbs.
    const bool upwardCrossing = !(low <= 0.0f) && previousLow_ <= 0.0f;
    // The magnitude added is that of the preceding sample. If the low band goes -0.1, 0.2, 0.3
    // inside a block, the ramp is 0 at 0.2 (a crossing) and 0.2 at 0.3.
    ramp_ = !blockStart && upwardCrossing ? 0.0f : ramp_ + std::fabs(previousLow_);
    // Stored only after the crossing test and the ramp have used the old value.
    previousLow_ = low;
    // The ramp is built from magnitudes and so carries a constant offset, which the high-pass
    // takes out after the low-pass has softened the sharp resets.
    float h = harmonicsHighPass_.process(harmonicsLowPass_.process(ramp_, harmonicsLowPassMemory_), harmonicsHighPassMemory_);
    const float levelDb = dsp::levelDb(h);
    // The compressor's gain is the difference between curve output and input level, smoothed in
    // decibels. With a smoothing of 0.9, a previous gain of 0 and a wanted boost of 15 dB, this
    // sample gets 1.5 dB.
    smoothedGainDb_ = smoothedGainDb_ * smoothing + (1.0f - smoothing) * (compressedLevelDb(levelDb, ratio_.value) - levelDb);
    h *= dsp::decibelsToGain(smoothedGainDb_);
    return h;
}

// Sums the weighted parts and limits the result. The high band has a mode weight but no gain
// setting of its own, while the other two multiply weight by cached gain.
float VAudioNodeBassEnhancer::mix(float high, float low, float harmonics) const {
    const auto weighted = [](int weight, float gain) { return static_cast<float>(weight) * gain; };
    return limitSample(std::fma(static_cast<float>(highWeight_), high,
                                std::fma(weighted(harmonicsWeight_, harmonicsGainLinear_), harmonics,
                                         weighted(lowWeight_, lowGainLinear_) * low)));
}

void VAudioNodeBassEnhancer::processMono(float* samples, std::size_t frames) {
    makeInputSafe(samples, frames);
    // Computed once per block, so a new smoothing time takes effect at the next block.
    const float smoothing = dsp::smoothingCoefficient(smoothingTime_.value, sampleRate_);
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = inputGainLinear_ * samples[i];
        const float low = lowPass_.process(x, lowMemory_[0]);
        const float high = highPass_.process(x, highMemory_[0]);
        // The input sample was already read into x, which makes the in-place write possible. The
        // flag marks the block's first sample, where harmonicsOf does not restart the ramp.
        samples[i] = mix(high, low, harmonicsOf(low, i == 0, smoothing));
    }
}

void VAudioNodeBassEnhancer::processStereo(float* left, float* right, std::size_t frames) {
    makeInputSafe(left, right, frames);
    // In mono operation the whole job is handed over, and returning here keeps the block from
    // being processed twice.
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    const float smoothing = dsp::smoothingCoefficient(smoothingTime_.value, sampleRate_);
    for (std::size_t i = 0; i < frames; ++i) {
        const float l = inputGainLinear_ * left[i];
        const float r = inputGainLinear_ * right[i];
        // Both channels use the same filter coefficients but separate memories, index 0 for left
        // and 1 for right. Sharing a memory would mix one channel's history into the other. The
        // mono path also uses index 0.
        const float lowLeft = limitSample(lowPass_.process(l, lowMemory_[0]));
        const float lowRight = limitSample(lowPass_.process(r, lowMemory_[1]));
        const float highLeft = limitSample(highPass_.process(l, highMemory_[0]));
        const float highRight = limitSample(highPass_.process(r, highMemory_[1]));
        // One set of harmonics from the sum of both low bands.
        const float harmonics = harmonicsOf(lowLeft + lowRight, i == 0, smoothing);
        // Both outputs receive the same harmonics, so these sit in the centre while each channel
        // keeps its own low and high bands.
        left[i] = mix(highLeft, lowLeft, harmonics);
        right[i] = mix(highRight, lowRight, harmonics);
    }
}

}  // namespace kestrane::core::nodes
