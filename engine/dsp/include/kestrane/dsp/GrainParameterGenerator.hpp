#pragma once

#include "kestrane/dsp/GrainHistoryBuffer.hpp"
#include "kestrane/dsp/GrainParameters.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace kestrane::dsp {

// Draws the record of each new grain from the owner's settings: amplitude, start delay, size,
// pitch glide and pan, each uniformly within the range the settings give (or at its top when
// randomising is off). Its own twister, so grain streams repeat for equal seeds.
class GrainParameterGenerator {
public:
    GrainParameterGenerator(float sampleRate, const GrainHistoryBuffer& history, std::uint32_t seed);

    const GrainParameters& next(const GrainParameters& settings);

private:
    struct Range {
        float low, high;
    };

    float uniform();
    void computeRanges(const GrainParameters& settings);

    GrainParameters record_;
    std::mt19937 random_;
    float sampleRate_;
    std::array<Range, 5> ranges_{};  // amplitude, delay, size, pitch, pan
    const GrainHistoryBuffer& history_;
};

}  // namespace kestrane::dsp
