#include "kestrane/dsp/GrainParameterGenerator.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::dsp {

namespace {

enum Draw { Amplitude, Delay, Size, Pitch, Pan };

}  // namespace

GrainParameterGenerator::GrainParameterGenerator(float sampleRate, const GrainHistoryBuffer& history,
                                                 std::uint32_t seed)
    : random_(seed), sampleRate_(sampleRate), history_(history) {}

float GrainParameterGenerator::uniform() {
    // The top 24 bits of one output, so that the value is exactly representable and below 1.
    return static_cast<float>(random_() >> 8) * (1.0f / 16777216.0f);
}

void GrainParameterGenerator::computeRanges(const GrainParameters& s) {
    ranges_[Amplitude] = {s.amplitudeBase, std::min(s.amplitudeBase + s.amplitudeRandom, 1.0f)};

    const float k = 1.0f / (2000000.0f / sampleRate_);
    ranges_[Delay] = {s.delayBase * k, std::min(s.delayBase * k + s.delayRandom * k, 1.0f)};

    record_.sizeBase = 0.005f * s.sizeBase;
    record_.sizeRandom = 0.005f * s.sizeRandom;
    ranges_[Size] = {record_.sizeBase, std::min(record_.sizeBase + record_.sizeRandom, 1.0f)};

    ranges_[Pitch] = {std::max(s.pitchCentre - 0.5f * s.pitchSpread, 0.0f),
                      std::min(s.pitchCentre + 0.5f * s.pitchSpread, 1.0f)};

    const float centre = std::floor(s.pan) > 0.0f ? s.pan : 0.5f - 0.5f * std::fabs(s.pan);
    ranges_[Pan] = {std::max(centre - 0.5f * s.panSpread, 0.0f), std::min(centre + 0.5f * s.panSpread, 1.0f)};

    // A base above the top (a size setting over 200 would otherwise ask for grains of minutes, and
    // for a window whose hold is longer than the grain) draws at the top.
    for (Range& range : ranges_)
        range.low = std::min(range.low, range.high);
}

const GrainParameters& GrainParameterGenerator::next(const GrainParameters& s) {
    record_.grainCount = s.grainCount;
    record_.inputGain = s.inputGain;
    record_.pitchSpread = s.pitchSpread;
    record_.sustainShape = s.sustainShape;
    record_.attackShape = s.attackShape;
    record_.mix = s.mix;
    record_.glide = s.glide;
    computeRanges(s);

    std::array<float, 5> drawn;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = s.randomise ? ranges_[i].low + uniform() * (ranges_[i].high - ranges_[i].low) : ranges_[i].high;

    record_.size = drawn[Size];
    record_.amplitude = drawn[Amplitude];
    record_.pan = drawn[Pan];

    const float samplesPerMs = sampleRate_ * 0.001f;
    const int length = static_cast<int>(std::pow(10.0f, 2.0f * drawn[Size] + 0.69897f) * samplesPerMs);  // 5 to 500 ms
    const int delay = static_cast<int>(std::pow(10.0f, 3.30103f * drawn[Delay]) * samplesPerMs);         // 1 to 2000 ms
    record_.lengthSamples = length;
    record_.delaySamples = delay;

    float fastestRate = 1.0f;
    if (s.glide) {
        record_.rateStart = 1.0f;
        record_.rateEnd = std::pow(2.0f, (drawn[Pitch] - 0.5f) * 4.0f);  // two octaves down to two up
        record_.rateStep = (record_.rateEnd - 1.0f) / static_cast<float>(length);
        fastestRate = std::max(record_.rateEnd, 1.0f);
    } else {
        record_.rateStep = 0.0f;
    }

    // A grain that speeds up reads ahead of the writer, so it starts that much further back.
    const int lookAhead = fastestRate > 1.0f
                              ? static_cast<int>(static_cast<float>(length) * fastestRate - static_cast<float>(length))
                              : 0;
    int start = history_.blockStart() + delay - std::min(lookAhead, history_.length() - history_.blockSize());
    if (start < 1)
        start += history_.length();
    else if (start > history_.length())
        start -= history_.length();
    record_.startPosition = start;
    return record_;
}

}  // namespace kestrane::dsp
