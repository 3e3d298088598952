#include "structure/SpectralChannel.hpp"

#include "kestrane/dsp/Radix2Fft.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

#include <algorithm>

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
    window_.plan(frameLength);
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
    window_.overlapAdd(accumulator_.data(), values, stride, frameLength_ / overlap);
}

}  // namespace kestrane::core::nodes
