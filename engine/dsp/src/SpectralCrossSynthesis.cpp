/*
 * Gives one signal's magnitudes the phases of another, by windowed transforms and overlap-add.
 * Samples enter the queues one at a time; whenever a hop of new ones has arrived, a frame is
 * transformed, recombined and added to the accumulator, whose first hop becomes the next output.
 * An optional third signal passes through a plain queue with the same lag, so it stays aligned
 * with the result. Queues and accumulator carry over between calls, so a stream can be fed in
 * blocks of any size.
 */
#include "kestrane/dsp/SpectralCrossSynthesis.hpp"

#include "kestrane/dsp/FastAtan2.hpp"
#include "kestrane/dsp/PhaseDeviation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::dsp {

SpectralCrossSynthesis::SpectralCrossSynthesis() {
    for (int length = smallestFrame; length <= largestFrame; length *= 2) {
        magnitudeFft_.prepare(length);
        phaseFft_.prepare(length);
    }
    setFrameLength(1024);
}

void SpectralCrossSynthesis::setFrameLength(int length) {
    length_ = std::clamp(length, smallestFrame, largestFrame);
    // The frame pointers belong to the length just set, so both are fetched again and the window
    // is refilled. Dividing by length_ rather than length_ - 1 makes the Hann window periodic, as
    // overlapping frames need.
    magnitudeFrame_ = magnitudeFft_.init(length_);
    phaseFrame_ = phaseFft_.init(length_);
    for (int i = 0; i < length_; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(twoPi * i / length_);
    }
}

void SpectralCrossSynthesis::run(const float* magnitudeSource, const float* phaseSource, float* output,
                                 std::size_t frames, int overlap, float sampleRate) {
    run(magnitudeSource, phaseSource, nullptr, output, nullptr, frames, overlap, sampleRate);
}

void SpectralCrossSynthesis::run(const float* magnitudeSource, const float* phaseSource, const float* delayed,
                                 float* output, float* delayedOutput, std::size_t frames, int overlap,
                                 float sampleRate) {
    const bool withDelayed = delayed != nullptr;
    if (length_ / overlap == 0) {
        // More frames per frame length than samples: no frame ever completes.
        std::fill_n(output, frames, 0.0f);
        if (withDelayed) {
            std::fill_n(delayedOutput, frames, 0.0f);
        }
        return;
    }
    // With length 1024 and overlap 4 this is 768: new samples fill slots 768 to 1023, and a frame
    // runs every 256. A sample then takes 1024 samples in all to reach the output.
    const int latency = length_ - length_ / overlap;
    // Lifts the position when it lies below the current latency; otherwise rover_ - latency would
    // index before the output queue.
    rover_ = std::max(rover_, latency);
    for (std::size_t i = 0; i < frames; ++i) {
        magnitudeQueue_[rover_] = magnitudeSource[i];
        phaseQueue_[rover_] = phaseSource[i];
        output[i] = outputQueue_[rover_ - latency];
        if (withDelayed) {
            delayedQueue_[rover_] = delayed[i];
            delayedOutput[i] = delayedOutputQueue_[rover_ - latency];
        }
        if (++rover_ >= length_) {
            rover_ = latency;
            runFrame(overlap, sampleRate, withDelayed);
        }
    }
}

void SpectralCrossSynthesis::runFrame(int overlap, float sampleRate, bool withDelayed) {
    const int length = length_;
    const int half = length / 2;
    const int hop = length / overlap;
    const double binHz = static_cast<double>(sampleRate) / length;
    const double expected = hop * twoPi / length;
    for (int k = 0; k < length; ++k) {
        magnitudeFrame_[k] = {static_cast<float>(magnitudeQueue_[k] * window_[k]), 0.0f};
        phaseFrame_[k] = {static_cast<float>(phaseQueue_[k] * window_[k]), 0.0f};
    }
    float* const magnitudes = magnitudeFft_.forward(magnitudeFrame_);
    const float* const phases = phaseFft_.forward(phaseFrame_);
    for (int k = 0; k <= half; ++k) {
        const double re = magnitudes[2 * k];
        const double im = magnitudes[2 * k + 1];
        // Doubled because the mirrored upper half of the spectrum is cleared before the inverse.
        magnitude_[k] = static_cast<float>(2.0 * std::sqrt(im * im + re * re));
        // The phase itself, written as a true frequency (no previous frame is subtracted).
        const float phase = fastAtan2(phases[2 * k + 1], phases[2 * k]);
        const double deviation = principalPhaseDeviation(phase - k * expected);
        frequency_[k] = static_cast<float>((k + deviation * overlap / twoPi) * binHz);
    }
    for (int k = 0; k <= half; ++k) {
        // Reverses the conversion to a frequency, giving back k * expected plus the deviation. For
        // length 1024 and overlap 4, expected is a quarter turn per bin.
        const double phase = k * expected + ((frequency_[k] - k * binHz) / binHz) * (twoPi / overlap);
        magnitudes[2 * k] = static_cast<float>(std::cos(phase) * magnitude_[k]);
        magnitudes[2 * k + 1] = static_cast<float>(std::sin(phase) * magnitude_[k]);
    }
    std::fill(magnitudes + 2 * (half + 1), magnitudes + 2 * length, 0.0f);
    const float* const resynthesised = magnitudeFft_.inverse(magnitudes);
    for (int k = 0; k < length; ++k) {
        // The window is applied a second time here, and only the real part of the inverse is used.
        accumulator_[k] =
            static_cast<float>(accumulator_[k] + resynthesised[2 * k] * 2.0 * window_[k] / (half * overlap));
    }
    std::copy_n(accumulator_.begin(), hop, outputQueue_.begin());
    // Reads hop entries beyond the frame, which the loop above never writes, so accumulator_ needs
    // room for length + hop. Copying forward is right for this overlap, since the destination lies
    // before the source.
    std::copy_n(accumulator_.begin() + hop, length, accumulator_.begin());
    const int latency = length - hop;
    // The newest latency samples become the start of the next frame.
    std::copy_n(magnitudeQueue_.begin() + hop, latency, magnitudeQueue_.begin());
    std::copy_n(phaseQueue_.begin() + hop, latency, phaseQueue_.begin());
    if (withDelayed) {
        std::copy_n(delayedQueue_.begin(), hop, delayedOutputQueue_.begin());
        std::copy_n(delayedQueue_.begin() + hop, latency, delayedQueue_.begin());
    }
}

}  // namespace kestrane::dsp
