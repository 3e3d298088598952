#pragma once

#include "kestrane/dsp/CubicResampler.hpp"

#include <cstdint>
#include <memory>

namespace soundtouch {
class SoundTouch;
}

namespace kestrane::dsp {

// Time-domain pitch shifter for one channel: SoundTouch stretches the time by the pitch ratio (tuned for
// voice: 40 ms sequences, 8 ms overlap, full 16 ms seek) and a cubic resampler of ours plays the stretched
// stream back faster or slower by the same ratio, so only the pitch changes. SoundTouch's own rate stays at
// 1: its rate transposer redesigns a filter (allocating) on every rate change, while a tempo change only
// recomputes a few lengths. The latency stays inside the processor.
class SoundTouchPitchShifter {
public:
    explicit SoundTouchPitchShifter(float sampleRate);
    ~SoundTouchPitchShifter();
    SoundTouchPitchShifter(const SoundTouchPitchShifter&) = delete;
    SoundTouchPitchShifter& operator=(const SoundTouchPitchShifter&) = delete;

    // Shifts `count` samples by `semitones` (may change every call) and returns how many shifted
    // samples were written to `output` (0 to count; fewer while the processor primes).
    std::int64_t process(const float* input, float* output, float semitones, std::uint32_t count);

    // Grows SoundTouch's internal buffers for calls of up to `maxCount` samples at any shift within
    // +-`maxSemitones`, then empties the pipeline again: SoundTouch allocates as its buffers fill, and this
    // keeps that off the audio thread. Call before the first process.
    void preallocate(std::uint32_t maxCount, float maxSemitones);

private:
    float sampleRate_;
    std::unique_ptr<soundtouch::SoundTouch> processor_;
    CubicResampler transposer_;
};

}  // namespace kestrane::dsp
