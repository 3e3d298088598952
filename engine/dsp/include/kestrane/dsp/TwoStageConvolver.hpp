#pragma once

#include "kestrane/core/AlignedBuffer.hpp"

#include <complex>
#include <cstddef>
#include <span>

namespace kestrane::core {
struct RealFftPlans;
}

namespace kestrane::dsp {

// Convolution of one channel with an impulse response, without latency and with a bounded cost per
// sample whatever the response's length. Its first 64 taps are applied directly; taps 64 to 1023 by a
// uniformly partitioned FFT convolution of 64-sample blocks, the rest by one of 1024-sample blocks. Each
// partitioned stage covers taps that begin at least one of its blocks late, so it can wait for a full block
// of input and still deliver on time.
//
// reserve allocates; setImpulse and process never do, so an impulse response up to the reserved length
// can be replaced on the audio thread.
class TwoStageConvolver {
public:
    static constexpr std::size_t headBlock = 64;
    static constexpr std::size_t tailBlock = 1024;

    TwoStageConvolver();
    ~TwoStageConvolver();
    TwoStageConvolver(const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator=(const TwoStageConvolver&) = delete;

    // Makes room for impulse responses of up to `maxLength` taps.
    void reserve(std::size_t maxLength);
    std::size_t reservedLength() const { return reserved_; }
    // Takes the response (at most the reserved length; longer ones are cut) and clears the signal history.
    void setImpulse(std::span<const float> impulse);
    // out[i] = the convolution at input[i]; input and output may be the same array.
    void process(const float* input, float* output, std::size_t frames);

private:
    // One uniformly partitioned stage: applies taps that begin `block` samples after the current one.
    class Stage {
    public:
        explicit Stage(std::size_t block);
        void reserve(std::size_t maxTaps);
        void setTaps(std::span<const float> taps);
        // Adds the stage's part of the output for `frames` samples to `output`.
        void process(const float* input, float* output, std::size_t frames);

    private:
        void transformBlock();

        std::size_t block_;
        std::size_t bins_;
        std::size_t stride_;               // spectra start on 64-byte boundaries, as FFTW's plans expect
        const core::RealFftPlans* plans_;  // fetched at construction: fetching takes the planner lock
        std::size_t partitions_ = 0;
        std::size_t newest_ = 0;                              // slot of the newest input spectrum in the delay line
        std::size_t position_ = 0;                            // samples of the current block taken so far
        core::AlignedBuffer<std::complex<float>> filter_;     // partition spectra
        core::AlignedBuffer<std::complex<float>> delayLine_;  // input spectra, newest at newest_
        core::AlignedBuffer<std::complex<float>> sum_;
        core::AlignedBuffer<float> window_;  // previous and current input block
        core::AlignedBuffer<float> time_;    // transform scratch
        core::AlignedBuffer<float> ready_;   // output for the block being taken
    };

    void directHead(const float* input, float* output, std::size_t frames);

    std::size_t reserved_ = 0;
    std::size_t headTaps_ = 0;
    core::AlignedBuffer<float> head_;     // the first taps, reversed for the direct sums
    core::AlignedBuffer<float> history_;  // the last headBlock - 1 inputs followed by the current slice
    Stage early_;
    Stage late_;
};

}  // namespace kestrane::dsp
