/*
 * Convolves a stream with a long impulse response without adding delay, by splitting the taps into
 * three ranges. The first headBlock taps run as a direct sum, those up to tailBlock in FFT blocks
 * of headBlock, and the rest in blocks of tailBlock. A Stage delivers its result one block late,
 * which is just the offset at which its taps begin, so the three sums line up. Call reserve before
 * setImpulse, which cuts the impulse to the reserved length and clears all past input.
 */
#include "kestrane/dsp/TwoStageConvolver.hpp"

#include "FftwPlans.hpp"

#include <algorithm>

namespace kestrane::dsp {

using core::asFftw;

namespace {

// Inputs handled per pass of the direct head, which sizes its history buffer.
constexpr std::size_t slice = 256;

// Rounds up: 300 taps in blocks of 128 need 427 / 128 = 3 partitions, and 0 taps need none.
std::size_t partitionsFor(std::size_t taps, std::size_t block) { return (taps + block - 1) / block; }

}  // namespace

// A real FFT of 2 * block samples has block + 1 bins. The stride rounds that up to a multiple of
// 8, 65 to 72 for example, so each partition starts with the alignment of the first, which FFTW
// expects when a plan runs on other arrays.
TwoStageConvolver::Stage::Stage(std::size_t block)
    : block_(block),
      bins_(block + 1),
      stride_((bins_ + 7) / 8 * 8),
      plans_(&core::realFftPlans(static_cast<int>(2 * block))) {
    sum_.assignZeros(bins_);
    window_.assignZeros(2 * block_);
    time_.assignZeros(2 * block_);
    ready_.assignZeros(block_);
}

void TwoStageConvolver::Stage::reserve(std::size_t maxTaps) {
    const std::size_t partitions = partitionsFor(maxTaps, block_);
    filter_.assignZeros(partitions * stride_);
    delayLine_.assignZeros(partitions * stride_);
}

void TwoStageConvolver::Stage::setTaps(std::span<const float> taps) {
    // Stays within the room that reserve made, since this method does not allocate.
    partitions_ = std::min(partitionsFor(taps.size(), block_), filter_.size() / stride_);
    for (std::size_t p = 0; p < partitions_; ++p) {
        const std::size_t first = p * block_;
        const std::size_t count = std::min(block_, taps.size() - first);
        // The zeros after the taps give the circular convolution of 2 * block_ points room, so
        // half of its result is free of wrap-around.
        std::fill_n(time_.data(), 2 * block_, 0.0f);
        std::copy_n(taps.data() + first, count, time_.data());
        fftwf_execute_dft_r2c(plans_->forward, time_.data(), asFftw(filter_.data() + p * stride_));
    }
    std::fill_n(delayLine_.data(), delayLine_.size(), std::complex<float>{});
    std::fill_n(window_.data(), window_.size(), 0.0f);
    std::fill_n(ready_.data(), ready_.size(), 0.0f);
    newest_ = 0;
    position_ = 0;
}

// Adds to output instead of overwriting it. Each pass stops at a block's end: with a block of 64,
// position 60 and 10 frames, it handles 4, transforms, then handles 6 from position 0.
void TwoStageConvolver::Stage::process(const float* input, float* output, std::size_t frames) {
    if (partitions_ == 0)
        return;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t take = std::min(frames - done, block_ - position_);
        const float* ready = ready_.data() + position_;
        for (std::size_t i = 0; i < take; ++i)
            output[done + i] += ready[i];
        std::copy_n(input + done, take, window_.data() + block_ + position_);
        position_ += take;
        done += take;
        if (position_ == block_) {
            transformBlock();
            position_ = 0;
        }
    }
}

void TwoStageConvolver::Stage::transformBlock() {
    // The delay line runs backwards, so partition p meets the spectrum p blocks old at slot newest + p.
    newest_ = (newest_ + partitions_ - 1) % partitions_;
    std::copy_n(window_.data(), 2 * block_, time_.data());
    fftwf_execute_dft_r2c(plans_->forward, time_.data(), asFftw(delayLine_.data() + newest_ * stride_));

    std::complex<float>* sum = sum_.data();
    std::fill_n(sum, bins_, std::complex<float>{});
    for (std::size_t p = 0; p < partitions_; ++p) {
        const std::complex<float>* h = filter_.data() + p * stride_;
        const std::complex<float>* x = delayLine_.data() + ((newest_ + p) % partitions_) * stride_;
        for (std::size_t k = 0; k < bins_; ++k)
            sum[k] += h[k] * x[k];
    }
    // The inverse transform may overwrite sum, which is rebuilt for each block. FFTW does not
    // normalise, hence the scale by 1 / (2 * block_) below.
    fftwf_execute_dft_c2r(plans_->backward, asFftw(sum), time_.data());
    // Overlap-save: the second half is the linear convolution of the newest block.
    const float scale = 1.0f / static_cast<float>(2 * block_);
    for (std::size_t i = 0; i < block_; ++i)
        ready_.data()[i] = time_.data()[block_ + i] * scale;
    // The newest block becomes the older half of the next window.
    std::copy_n(window_.data() + block_, block_, window_.data());
}

TwoStageConvolver::TwoStageConvolver() : early_(headBlock), late_(tailBlock) {
    head_.assignZeros(headBlock);
    history_.assignZeros(headBlock - 1 + slice);
    early_.reserve(tailBlock - headBlock);
}

TwoStageConvolver::~TwoStageConvolver() = default;

void TwoStageConvolver::reserve(std::size_t maxLength) {
    late_.reserve(maxLength > tailBlock ? maxLength - tailBlock : 0);
    reserved_ = maxLength;
}

void TwoStageConvolver::setImpulse(std::span<const float> impulse) {
    const std::span<const float> taps = impulse.first(std::min(impulse.size(), reserved_));
    headTaps_ = std::min(taps.size(), headBlock);
    std::fill_n(head_.data(), headBlock, 0.0f);
    // Reversed and pushed to the end, so the first tap meets the current input. A short impulse
    // leaves zeros in front.
    std::reverse_copy(taps.begin(), taps.begin() + static_cast<std::ptrdiff_t>(headTaps_),
                      head_.data() + (headBlock - headTaps_));
    std::fill_n(history_.data(), history_.size(), 0.0f);
    early_.setTaps(taps.size() > headBlock ? taps.subspan(headBlock, std::min(taps.size(), tailBlock) - headBlock)
                                           : std::span<const float>{});
    late_.setTaps(taps.size() > tailBlock ? taps.subspan(tailBlock) : std::span<const float>{});
}

void TwoStageConvolver::directHead(const float* input, float* output, std::size_t frames) {
    // history_ holds headBlock - 1 earlier inputs before `input`; head_ is the taps reversed, last tap first.
    const float* taps = head_.data();
    for (std::size_t i = 0; i < frames; ++i) {
        const float* window = input + i - (headBlock - 1);
        float sum = 0.0f;
        for (std::size_t k = 0; k < headBlock; ++k)
            sum += taps[k] * window[k];
        output[i] = sum;
    }
}

void TwoStageConvolver::process(const float* input, float* output, std::size_t frames) {
    constexpr std::size_t kept = headBlock - 1;
    for (std::size_t offset = 0; offset < frames; offset += slice) {
        const std::size_t n = std::min(slice, frames - offset);
        float* current = history_.data() + kept;
        // The input is copied before any output is written, so both may be the same buffer.
        std::copy_n(input + offset, n, current);
        // Must run before the two stages: it assigns the output, and they add to it.
        directHead(current, output + offset, n);
        early_.process(current, output + offset, n);
        late_.process(current, output + offset, n);
        // Moves the last headBlock - 1 inputs to the front, where the next slice or call looks
        // back at them.
        std::copy_n(history_.data() + n, kept, history_.data());
    }
}

}  // namespace kestrane::dsp
