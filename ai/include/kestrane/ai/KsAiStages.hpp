#pragma once

#include "kestrane/ai/KsAiResampler.hpp"
#include "kestrane/core/FloatRing.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace kestrane::ai {

// Engine-rate blocks into the input ring, resampled to the model rate when the rates differ.
class KsAiInputStage {
public:
    // The buffer holds as much as the ring can: a block whose resampled length is larger could never be
    // queued, and is refused before it is converted.
    KsAiInputStage(float ratio, bool resampling, std::size_t ringCapacity);

    // Queues the whole block or nothing; false when the ring (or the buffer) lacks room.
    bool push(core::FloatRing& inputRing, const float* samples, std::size_t count) noexcept;

private:
    KsAiResampler resampler_;
    bool resampling_;
    std::size_t capacity_;
    std::unique_ptr<float[]> buffer_;
};

// A model frame into the output ring, resampled to the engine rate when the rates differ.
class KsAiOutputStage {
public:
    KsAiOutputStage(float ratio, bool resampling, std::size_t frameLength);

    // Queues the frame (dropped when the ring lacks room), then consumes hop samples of input.
    void emit(std::span<const float> frame, core::RingBuffer& rings, std::size_t hop) noexcept;

private:
    KsAiResampler resampler_;
    bool resampling_;
    std::size_t capacity_;
    std::unique_ptr<float[]> buffer_;
};

// Copies the newest queued input into the window without consuming it: with fewer samples than the
// window holds, they go at its end behind zeros; otherwise the oldest window-length samples.
void fillInputWindow(core::FloatRing& inputRing, std::span<float> window) noexcept;

}  // namespace kestrane::ai
