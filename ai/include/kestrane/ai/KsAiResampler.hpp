#pragma once

#include <cstddef>

struct SRC_STATE_tag;

namespace kestrane::ai {

// How many samples a fixed-ratio conversion of n samples yields, block after block: the whole part of
// n x ratio, plus one whenever the fractions carried over pass 1. The sum stays within one sample of the
// exact resampled length.
class OutputCountEstimator {
public:
    explicit OutputCountEstimator(float ratio) : ratio_(ratio) {}
    std::size_t estimate(std::size_t n) noexcept;

private:
    float ratio_;
    float carry_ = 0.0f;
};

// Mono conversion at a fixed ratio (libsamplerate, sinc medium quality), never flushed.
class KsAiResampler {
public:
    explicit KsAiResampler(float ratio);
    ~KsAiResampler();
    KsAiResampler(const KsAiResampler&) = delete;
    KsAiResampler& operator=(const KsAiResampler&) = delete;

    std::size_t estimate(std::size_t n) noexcept { return estimator_.estimate(n); }
    // Converts n samples into at most capacity samples; returns how many were made.
    std::size_t resample(const float* input, std::size_t n, float* output, std::size_t capacity) noexcept;
    float ratio() const noexcept { return ratio_; }

private:
    float ratio_;
    SRC_STATE_tag* converter_ = nullptr;
    OutputCountEstimator estimator_;
};

}  // namespace kestrane::ai
