/*
 * Produces a block of sound as a sum of sines at multiples of a base frequency. Each call to
 * processFrame stores its frame in one of two slots, and the block glides from the frame before to
 * the new one, so the sound runs one frame behind the input. Phases are carried from block to
 * block to avoid jumps. The first frame after a reset has no predecessor and gives silence.
 */
#include "kestrane/ai/luconv/HarmonicSynth.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {
namespace {

constexpr float harmonicTwoPi = 6.2831855f;

}  // namespace

// Maps any input to a positive value between about 1e-7 and 2; an input of 0 gives about 0.405.
float expSigmoid(float x) {
    return std::fma(2.0f, std::pow(1.0f / (std::exp(-x) + 1.0f), 2.3025851f), 1e-7f);
}

// Arrays of 2 * harmonicCount hold two frames, with slot s starting at s * harmonicCount.
HarmonicSynth::HarmonicSynth(std::size_t harmonicCount, int sampleRate, std::size_t blockSize)
    : harmonics_(harmonicCount),
      sampleRate_(sampleRate),
      blockSize_(blockSize),
      frequencies_(2 * harmonicCount, 0.0f),
      amplitudes_(2 * harmonicCount, 0.0f),
      phaseOffsets_(2 * harmonicCount, 0.0f),
      distribution_(harmonicCount, 0.0f),
      sampleFrequencies_(blockSize * harmonicCount, 0.0f),
      samplePhaseOffsets_(blockSize * harmonicCount, 0.0f),
      sampleAmplitudes_(2 * blockSize * harmonicCount, 0.0f),
      phases_(harmonicCount, 0.0f),
      carriedPhases_(harmonicCount, 0.0f),
      upsampler_(2, static_cast<int>(2 * blockSize), static_cast<int>(harmonicCount), true),
      output_(blockSize, 0.0f) {}

// distributionRaw must hold at least one value per harmonic.
void HarmonicSynth::processFrame(float f0, float gate, float amplitudeRaw, float phaseStep, float threshold,
                                 std::span<const float> distributionRaw) {
    const std::size_t h = harmonics_;
    gateValues_[current_] = gate;
    const float amplitude = expSigmoid(amplitudeRaw);
    const float nyquist = static_cast<float>(sampleRate_) * 0.5f;
    float* frequencies = frequencies_.data() + current_ * h;
    float sum = 0.0f;
    for (std::size_t k = 0; k < h; ++k) {
        frequencies[k] = static_cast<float>(k + 1) * f0;
        // At 24000 Hz and an f0 of 5000, harmonics 5000 and 10000 stay and 15000 is dropped. A NaN
        // frequency fails the comparison and is dropped too.
        distribution_[k] = nyquist > frequencies[k] ? expSigmoid(distributionRaw[k]) : 0.0f;
        sum += distribution_[k];
    }
    // All harmonics above Nyquist (or a non-finite F0) leave nothing to normalise: the frame is silent.
    const float normaliser = sum > 0.0f && std::isfinite(sum) ? 1.0f / sum : 0.0f;
    for (std::size_t k = 0; k < h; ++k) {
        // After normalising, the amplitudes of a sounding frame add up to the overall amplitude.
        amplitudes_[current_ * h + k] = amplitude * (normaliser * distribution_[k]);
        phaseOffsets_[current_ * h + k] = static_cast<float>(k) * phaseStep;
    }
    // The slots are equal only for the first frame after a reset, when there is nothing to glide
    // from.
    if (previous_ != current_) {
        const std::size_t m = blockSize_;
        const float step = 1.0f / static_cast<float>(m);
        for (std::size_t k = 0; k < h; ++k) {
            const float fa = frequencies_[previous_ * h + k], fb = frequencies_[current_ * h + k];
            const float pa = phaseOffsets_[previous_ * h + k], pb = phaseOffsets_[current_ * h + k];
            for (std::size_t i = 0; i < m; ++i) {
                // The first and last samples take the frame values exactly. With four samples,
                // sample 1 is 0.75 of the old frame plus 0.25 of the new, and sample 3 is already
                // the new one.
                float f = fb, p = pb;
                if (i == 0) {
                    f = fa;
                    p = pa;
                } else if (i + 1 < m) {
                    const float rise = static_cast<float>(i) * step;
                    const float fall = static_cast<float>(m - i) * step;
                    f = std::fma(fa, fall, rise * fb);
                    p = std::fma(pa, fall, rise * pb);
                }
                sampleFrequencies_[i * h + k] = f;
                samplePhaseOffsets_[i * h + k] = p;
            }
        }
        upsampler_.upsample(amplitudes_.data() + previous_ * h, amplitudes_.data() + current_ * h,
                            sampleAmplitudes_.data(), h);
        render();
        // The gate of the older frame decides, matching the delay of one frame. Rendering has run
        // by then, so the phases keep advancing through muted blocks.
        if (threshold > gateValues_[previous_]) std::fill(output_.begin(), output_.end(), 0.0f);
    } else {
        std::fill(output_.begin(), output_.end(), 0.0f);
    }
    previous_ = current_;
    current_ = (current_ + 1) % 2;
}

void HarmonicSynth::render() {
    const std::size_t h = harmonics_;
    const float rate = static_cast<float>(sampleRate_);
    const float nyquist = rate * 0.5f;
    std::copy(carriedPhases_.begin(), carriedPhases_.end(), phases_.begin());
    for (std::size_t i = 0; i < blockSize_; ++i) {
        float sample = 0.0f;
        for (std::size_t k = 0; k < h; ++k) {
            const float f = sampleFrequencies_[i * h + k];
            phases_[k] += f * harmonicTwoPi / rate;
            // Tested again for every sample, because a gliding frequency can cross Nyquist within
            // the block.
            const float a = nyquist > f ? sampleAmplitudes_[i * h + k] : 0.0f;
            sample = std::fma(std::sin(phases_[k] + samplePhaseOffsets_[i * h + k]), a, sample);
        }
        output_[i] = sample;
    }
    for (std::size_t k = 0; k < h; ++k) {
        // Keeping only the part within one turn stops the phase from growing until float precision
        // suffers.
        const float carried = std::fmod(phases_[k], harmonicTwoPi);
        // A non-finite F0 must not leave the phases non-finite for good.
        carriedPhases_[k] = std::isfinite(carried) ? carried : 0.0f;
    }
}

// Equal slots make the next frame count as the first. The stored frames need no clearing, as slot
// 0 is overwritten before it is read as the previous frame.
void HarmonicSynth::reset() {
    previous_ = current_ = 0;
    std::fill(carriedPhases_.begin(), carriedPhases_.end(), 0.0f);
}

}  // namespace kestrane::ai
