/*
 * Collects single samples in an input queue, pitch-shifts what waits there as one chunk and queues
 * the result for output. Both queues and both scratch chunks get the same capacity at
 * construction, so one shiftWaiting call takes at most that many samples.
 */
#include "kestrane/nodes/ChunkedPitchShifter.hpp"

#include "NodeSettings.hpp"

#include <cstdint>

namespace kestrane::core::nodes {

ChunkedPitchShifter::ChunkedPitchShifter(float sampleRate, std::size_t capacity, float maxSemitones)
    : input_(capacity), output_(capacity), shifter_(sampleRate) {
    chunkIn_.assignZeros(capacity);
    chunkOut_.assignZeros(capacity);
    shifter_.preallocate(static_cast<std::uint32_t>(capacity), maxSemitones);
}

void ChunkedPitchShifter::push(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) input_.push(samples[i]);
}

std::size_t ChunkedPitchShifter::shiftWaiting(float semitones) {
    const std::size_t waiting = input_.pop(chunkIn_.data(), chunkIn_.size());
    const auto shifted = static_cast<std::size_t>(
        shifter_.process(chunkIn_.data(), chunkOut_.data(), semitones, static_cast<std::uint32_t>(waiting)));
    for (std::size_t i = 0; i < shifted; ++i) output_.push(clampSample(chunkOut_.data()[i]));
    return shifted;
}

// Zeros go straight to the output queue, past the shifter, so they delay whatever is shifted
// afterwards.
void ChunkedPitchShifter::queueSilence(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) output_.push(0.0f);
}

}  // namespace kestrane::core::nodes
