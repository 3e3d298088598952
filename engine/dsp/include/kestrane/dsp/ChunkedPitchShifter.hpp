#pragma once

#include "kestrane/core/AlignedBuffer.hpp"
#include "kestrane/core/FloatRing.hpp"
#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include <cstddef>

namespace kestrane::dsp {

// One channel of a SoundTouch pitch shift driven from graph blocks: samples queue until a chunk is worth
// handing to the shifter, and the shifted samples queue until the node takes them, so the graph's block
// size and the shifter's appetite stay independent. Both queues drop what does not fit. Allocates only at
// construction.
class ChunkedPitchShifter {
public:
    // Samples that must be waiting before a chunk is shifted.
    static constexpr std::size_t chunkThreshold = 1024;

    // `capacity` bounds each queue and the work buffers; shifts stay within +-`maxSemitones`.
    ChunkedPitchShifter(float sampleRate, std::size_t capacity, float maxSemitones);

    void push(const float* samples, std::size_t count) { input_.writeSome(samples, count); }
    void push(float sample) { input_.writeSome(&sample, 1); }
    bool chunkReady() const { return input_.size() >= chunkThreshold; }
    // Shifts every waiting input sample by `semitones` and queues the results limited to [-1, 1]; answers
    // how many came out (none while the shifter primes).
    std::size_t shiftWaiting(float semitones);
    void queueSilence(std::size_t count);

    std::size_t available() const { return output_.size(); }
    // Moves `count` shifted samples into `destination`; the caller checks available() first.
    void take(float* destination, std::size_t count) { output_.readSome(destination, count); }

private:
    core::FloatRing input_;
    core::FloatRing output_;
    core::AlignedBuffer<float> chunkIn_;
    core::AlignedBuffer<float> chunkOut_;
    SoundTouchPitchShifter shifter_;
};

}  // namespace kestrane::dsp
