#include "kestrane/ai/KsAiStages.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {

KsAiInputStage::KsAiInputStage(float ratio, bool resampling, std::size_t ringCapacity)
    : resampler_(ratio), resampling_(resampling), capacity_(ringCapacity), buffer_(new float[ringCapacity]()) {}

bool KsAiInputStage::push(core::FloatRing& inputRing, const float* samples, std::size_t count) noexcept {
    if (!resampling_) {
        return inputRing.write(samples, count);
    }
    const std::size_t expected = resampler_.estimate(count);
    if (expected > capacity_) {
        return false;
    }
    const std::size_t made = resampler_.resample(samples, count, buffer_.get(), expected);
    return inputRing.write(buffer_.get(), made);
}

KsAiOutputStage::KsAiOutputStage(float ratio, bool resampling, std::size_t frameLength)
    : resampler_(ratio),
      resampling_(resampling),
      // The estimate is at most the whole part of length x ratio plus one.
      capacity_(static_cast<std::size_t>(std::floor(static_cast<float>(frameLength) * ratio)) + 1),
      buffer_(new float[capacity_]()) {}

void KsAiOutputStage::emit(std::span<const float> frame, core::RingBuffer& rings, std::size_t hop) noexcept {
    if (resampling_) {
        const std::size_t expected = std::min(resampler_.estimate(frame.size()), capacity_);
        const std::size_t made = resampler_.resample(frame.data(), frame.size(), buffer_.get(), expected);
        rings.output().write(buffer_.get(), made);
    } else {
        rings.output().write(frame.data(), frame.size());
    }
    rings.input().skip(hop);
}

void fillInputWindow(core::FloatRing& inputRing, std::span<float> window) noexcept {
    const std::size_t queued = inputRing.size();
    if (queued < window.size()) {
        const std::size_t missing = window.size() - queued;
        std::fill_n(window.begin(), missing, 0.0f);
        inputRing.peek(window.data() + missing, queued);
    } else {
        inputRing.peek(window.data(), window.size());
    }
}

}  // namespace kestrane::ai
