/*
 * Carries samples from an input queue through a pitch shifter into an output queue, by way of two
 * chunk buffers allocated at construction.
 */
#include "kestrane/dsp/ChunkedPitchShifter.hpp"

#include <algorithm>
#include <cstdint>

namespace kestrane::dsp {

ChunkedPitchShifter::ChunkedPitchShifter(float sampleRate, std::size_t capacity, float maxSemitones)
    : input_(capacity), output_(capacity), shifter_(sampleRate) {
    chunkIn_.assignZeros(capacity);
    chunkOut_.assignZeros(capacity);
    // Prepared for the largest chunk that shiftWaiting can pass on.
    shifter_.preallocate(static_cast<std::uint32_t>(capacity), maxSemitones);
}

// Takes at most one chunk per call, so a longer backlog needs further calls. The answer counts
// what the shifter produced, not what the output queue accepted.
std::size_t ChunkedPitchShifter::shiftWaiting(float semitones) {
    const std::size_t waiting = input_.readSome(chunkIn_.data(), chunkIn_.size());
    const auto shifted = static_cast<std::size_t>(
        shifter_.process(chunkIn_.data(), chunkOut_.data(), semitones, static_cast<std::uint32_t>(waiting)));
    for (std::size_t i = 0; i < shifted; ++i)
        chunkOut_.data()[i] = std::clamp(chunkOut_.data()[i], -1.0f, 1.0f);
    output_.writeSome(chunkOut_.data(), shifted);
    return shifted;
}

void ChunkedPitchShifter::queueSilence(std::size_t count) {
    // Between shifts the input chunk is free to hold the zeros; more than a queue holds would not fit anyway.
    const std::size_t silent = std::min(count, chunkIn_.size());
    std::fill_n(chunkIn_.data(), silent, 0.0f);
    output_.writeSome(chunkIn_.data(), silent);
}

}  // namespace kestrane::dsp
