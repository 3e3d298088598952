#include "SpectralChannel.hpp"

#include "kestrane/graph/FAudioNodeFFT.hpp"
#include "kestrane/dsp/Radix2Fft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::core::nodes {
namespace {

constexpr int smallestPlannedFrame = 32;

// Every child of a spectral container is a spectral node: the container refuses any other.
void passSpectrumThrough(const FAudioNodeWithChildren::ChildList& children, float* spectrum, std::size_t blockFrames,
                         int frameLength, int overlap, bool fullSpectrum) {
    for (const std::shared_ptr<FAudioNode>& child : children) {
        if (child->isEnabled()) {
            static_cast<FAudioNodeFFT&>(*child).processSpectrum(spectrum, blockFrames, frameLength, overlap,
                                                                 fullSpectrum);
        }
    }
}

}  // namespace

SpectralChannel::SpectralChannel() {
    // The transform is made for the largest frame on construction; making the others now lets a live
    // size change switch plans on the audio thread without planning or allocating.
    for (int length = smallestPlannedFrame; length < largestFrame; length *= 2) {
        fft_.prepare(length);
    }
}

void SpectralChannel::plan(int frameLength, bool builtInFft) {
    frameLength_ = frameLength;
    builtInFft_ = builtInFft;
    if (!builtInFft) {
        frame_ = fft_.init(frameLength);
    }
    windowSquareSum_ = 0.0;
    for (int i = 0; i < frameLength; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / frameLength);
        windowSquareSum_ += window_[i] * window_[i];
    }
    // What a longer frame left past the new length would otherwise be shifted back in with every frame.
    std::fill(accumulator_.begin() + frameLength, accumulator_.end(), 0.0f);
}

void SpectralChannel::run(float* samples, std::size_t frames, int overlap, const Children& children) {
    const int latency = frameLength_ - frameLength_ / overlap;
    rover_ = std::max(rover_, latency);
    for (std::size_t i = 0; i < frames; ++i) {
        inputFifo_[rover_] = samples[i];
        samples[i] = std::clamp(outputFifo_[rover_ - latency], -1.0f, 1.0f);
        ++rover_;
        if (rover_ >= frameLength_) {
            rover_ = latency;
            analyseFrame(frames, overlap, children);
        }
    }
}

void SpectralChannel::analyseFrame(std::size_t blockFrames, int overlap, const Children& children) {
    if (builtInFft_) {
        transformBuiltIn(blockFrames, overlap, children);
    } else {
        transformPlanned(blockFrames, overlap, children);
    }
    const int step = frameLength_ / overlap;
    if (step == 0) {
        return;  // more frames per frame length than samples: nothing ever moves on
    }
    std::copy_n(accumulator_.begin(), step, outputFifo_.begin());
    std::copy_n(accumulator_.begin() + step, frameLength_, accumulator_.begin());
    std::copy_n(inputFifo_.begin() + step, frameLength_ - step, inputFifo_.begin());
}

void SpectralChannel::transformPlanned(std::size_t blockFrames, int overlap, const Children& children) {
    for (int k = 0; k < frameLength_; ++k) {
        frame_[k] = static_cast<float>(inputFifo_[k] * window_[k]);
    }
    float* const spectrum = fft_.forward(frame_);
    passSpectrumThrough(children, spectrum, blockFrames, frameLength_, overlap, false);
    overlapAdd(overlap, fft_.inverse(spectrum), 1);
}

void SpectralChannel::transformBuiltIn(std::size_t blockFrames, int overlap, const Children& children) {
    for (int k = 0; k < frameLength_; ++k) {
        work_[k] = {static_cast<float>(inputFifo_[k] * window_[k]), 0.0f};
    }
    float* const spectrum = reinterpret_cast<float*>(work_.data());
    radix2Fft(spectrum, frameLength_, -1);
    passSpectrumThrough(children, spectrum, blockFrames, frameLength_, overlap, true);
    radix2Fft(spectrum, frameLength_, 1);
    overlapAdd(overlap, spectrum, 2);
}

void SpectralChannel::overlapAdd(int overlap, const float* values, std::size_t stride) {
    // The inverse transform scales by the frame length, and every sample is covered by frames whose
    // squared windows add up to windowSquareSum_ / hop: exactly so for an overlap of 4 or more that divides the frame, on average otherwise.
    const double hop = frameLength_ / overlap;
    const double gain = hop / (static_cast<double>(frameLength_) * windowSquareSum_);
    for (int k = 0; k < frameLength_; ++k) {
        accumulator_[k] = static_cast<float>(accumulator_[k] + values[k * stride] * window_[k] * gain);
    }
}

}  // namespace kestrane::core::nodes
