#pragma once

#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/WaveshaperTable.hpp"
#include "support/NodeSettings.hpp"

#include <cstddef>

// What the two table-curve distortions share: their low-pass tone filter and the way a block goes through
// curve, gain and filter.
namespace kestrane::core::nodes::shaping {

inline constexpr float defaultCutoff = 15000.0f;
inline constexpr float defaultQ = 0.70710677f;

inline dsp::BiquadFilter toneFilter(float sampleRate) {
    return dsp::BiquadFilter(defaultCutoff, 0.0f, defaultQ, dsp::LowPass, sampleRate);
}

// The table curve, then the gain, then the tone filter, limited to [-1, 1].
inline void shapeBlock(const dsp::WaveshaperTable& table, float drive, float gain, dsp::BiquadFilter& filter,
                       float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = table.lookup(samples[i], drive) * gain;
    }
    filter.process(samples, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(samples[i]);
    }
}

}  // namespace kestrane::core::nodes::shaping
