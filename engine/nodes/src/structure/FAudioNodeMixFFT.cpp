#include "kestrane/nodes/structure/FAudioNodeMixFFT.hpp"

#include "kestrane/dsp/FastAtan2.hpp"
#include "kestrane/dsp/Radix2Fft.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float lowestKept = 85.0f;
constexpr float highestKept = 3400.0f;
constexpr float notchLow = 439.0f;
constexpr float notchHigh = 441.0f;

// Bins whose frequency reads negative keep their magnitude.
bool removed(float frequency) {
    return (frequency >= notchLow && frequency <= notchHigh) ||
           (frequency >= 0.0f && (frequency <= lowestKept || frequency >= highestKept));
}

}  // namespace

constexpr Setting FAudioNodeMixFFT::settings[] = {
    numberSetting(names::volumeA, volumeAId, 0.0f, 1.0f, 1.0f),
    numberSetting(names::volumeB, volumeBId, 0.0f, 1.0f, 1.0f),
    wholeNumberSetting(names::spectralOverlap, overlapId, 2, 32, 4),
    wholeNumberSetting(names::spectralFftSize, fftSizeId, 2, largestFftSize, 1024),
};

FAudioNodeMixFFT::FAudioNodeMixFFT() : FAudioNodeMixFFT(NodeConstructorContext{}) {}

FAudioNodeMixFFT::FAudioNodeMixFFT(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetAB(context),
      volumeA_(settings[0]),
      volumeB_(settings[1]),
      overlap_(settings[2]),
      fftSize_(settings[3]),
      copyB_(context.maxBlockSize, 0.0f) {
    registerSettings(settings, {&volumeA_, &volumeB_, &overlap_, &fftSize_});
}

std::string_view FAudioNodeMixFFT::getTypeName() const { return "FAudioNodeMixFFT"; }

std::string_view FAudioNodeMixFFT::getVersion() const { return "1.1.0"; }

void FAudioNodeMixFFT::setBlockSize(std::size_t maxFrames) {
    if (maxFrames != copyB_.size()) {
        copyB_.assign(maxFrames, 0.0f);
    }
    FAudioNodeWithChildren::setBlockSize(maxFrames);
}

void FAudioNodeMixFFT::processMono(float* samples, std::size_t frames) noexcept {
    const FAudioNode* a = getChildA();
    const FAudioNode* b = getChildB();
    if (a == nullptr || b == nullptr || !a->isEnabled() || !b->isEnabled()) {
        return;
    }
    inSlices(frames, copyB_.size(), [&](std::size_t offset, std::size_t n) { mixSlice(samples + offset, n); });
}

void FAudioNodeMixFFT::mixSlice(float* samples, std::size_t frames) {
    std::copy(samples, samples + frames, copyB_.begin());
    getChildA()->processMono(samples, frames);
    getChildB()->processMono(copyB_.data(), frames);
    const int size = nearestPowerOfTwo(static_cast<float>(fftSize_.value), 2, largestFftSize);
    const int hop = size / overlap_.value;
    if (hop == 0) {
        std::fill(samples, samples + frames, 0.0f);  // a frame shorter than the overlap never completes
        return;
    }
    const int latency = size - hop;
    rover_ = std::max(rover_, latency);
    for (std::size_t i = 0; i < frames; ++i) {
        inputFifo_[rover_] = clampSample(volumeA_.value * samples[i]);
        samples[i] = clampSample(outputFifo_[rover_ - latency]);
        if (++rover_ >= size) {
            rover_ = latency;
            runFrame(size, hop);
        }
    }
}

// One analysis and resynthesis frame of the A signal (the classic phase-vocoder bookkeeping: each bin's
// true frequency from its phase advance, then a running phase at that frequency).
void FAudioNodeMixFFT::runFrame(int size, int hop) {
    const int half = size / 2;
    const int overlap = overlap_.value;
    const double binWidth = static_cast<double>(sampleRate_) / size;
    const double expected = twoPi * hop / size;
    window_.plan(size);
    for (int k = 0; k < size; ++k) {
        work_[2 * k] = static_cast<float>(inputFifo_[k] * window_[k]);
        work_[2 * k + 1] = 0.0f;
    }
    radix2Fft(work_.data(), size, -1);
    for (int k = 0; k <= half; ++k) {
        const float re = work_[2 * k];
        const float im = work_[2 * k + 1];
        magnitude_[k] =
            static_cast<float>(2.0 * std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im));
        const float phase = dsp::fastAtan2(im, re);
        double advance = phase - lastPhase_[k];
        lastPhase_[k] = phase;
        advance -= k * expected;
        int turns = static_cast<int>(advance / std::numbers::pi);
        turns += turns % 2;
        advance -= std::numbers::pi * turns;
        frequency_[k] = static_cast<float>((k + advance * overlap / twoPi) * binWidth);
        // The 0 Hz bin is always below the band. Its value is real, so its phase only flips, and a flip
        // reads as half the hop rate (86 Hz at 1024 points and 44.1 kHz): hum would pass through it.
        if (k == 0 || removed(frequency_[k])) {
            magnitude_[k] = 0.0f;
        }
    }
    for (int k = 0; k <= half; ++k) {
        runningPhase_[k] = static_cast<float>(runningPhase_[k] + k * expected +
                                              (frequency_[k] - k * binWidth) / binWidth * twoPi / overlap);
        work_[2 * k] = static_cast<float>(magnitude_[k] * std::cos(static_cast<double>(runningPhase_[k])));
        work_[2 * k + 1] = static_cast<float>(magnitude_[k] * std::sin(static_cast<double>(runningPhase_[k])));
    }
    std::fill(work_.begin() + size + 2, work_.begin() + 2 * size, 0.0f);
    radix2Fft(work_.data(), size, 1);
    // Only the positive half of the spectrum was resynthesised, from doubled magnitudes: the real part of
    // its inverse is the frame as the full spectrum's would be.
    window_.overlapAdd(accumulator_.data(), work_.data(), 2, hop);
    std::copy(accumulator_.begin(), accumulator_.begin() + hop, outputFifo_.begin());
    std::copy(accumulator_.begin() + hop, accumulator_.begin() + hop + size, accumulator_.begin());
    std::copy(inputFifo_.begin() + hop, inputFifo_.begin() + size, inputFifo_.begin());
}

}  // namespace kestrane::core::nodes
