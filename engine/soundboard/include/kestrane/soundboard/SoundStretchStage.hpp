#pragma once

#include "kestrane/dsp/CubicResampler.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace kestrane::soundboard {

// Rate and tempo change of a playing sound, per channel: a cubic resampler reads the source `rate`
// samples per sample (the pitch and the speed move together), then SoundTouch changes the tempo alone.
// SoundTouch's own rate stays at 1: its rate transposer redesigns a filter, allocating, on every rate
// change, while a tempo change only recomputes a few lengths, so a stage can be retuned for another play
// on the audio thread. Built on a control thread; fed and drained on the audio thread.
class SoundStretchStage {
public:
    // The range of rate and tempo a stage is grown for by preallocate().
    static constexpr float slowest = 0.1f;
    static constexpr float fastest = 10.0f;
    // A block is taken from the stage in pieces of at most this many frames, which bounds what a stage
    // holds whatever the block size.
    static constexpr std::uint64_t maxPieceFrames = 256;

    SoundStretchStage(int sampleRate, float rate, float tempo);
    ~SoundStretchStage();
    SoundStretchStage(const SoundStretchStage&) = delete;
    SoundStretchStage& operator=(const SoundStretchStage&) = delete;

    // Off the audio thread: runs the stage at the corners of [slowest, fastest] for rate and tempo, so that
    // SoundTouch grows its buffers, then empties it. Afterwards any retune within that range, fed as
    // feedTarget() and feedChunk() say for pieces of at most maxPieceFrames, allocates nothing.
    void preallocate();
    // Empties the stage and starts it over with another rate and tempo, allocating nothing.
    void retune(float rate, float tempo);

    int getSampleRate() const { return sampleRate_; }
    // Input frames consumed per output frame.
    float getRatio() const { return ratio_; }
    // Input frames fed and not yet accounted as consumed.
    std::uint64_t getPending() const { return static_cast<std::uint64_t>(pending_); }
    // Input frames the processors are kept ahead by, so that a block can be taken whole.
    std::uint64_t lookAhead() const { return lookAhead_; }
    // Input frames to feed before taking `frames` out.
    std::uint64_t feedTarget(std::uint64_t frames) const;
    // Input frames per source render while feeding for `frames` out: the whole piece, or fewer when the
    // stage stretches, so that one render never queues much more than a piece of output.
    std::uint64_t feedChunk(std::uint64_t frames) const;

    void put(const float* left, const float* right, std::uint64_t frames);
    // The source has ended: pushes silence through so that the processors give out the last of it, and
    // from then on delivers only the output still owed for what was fed.
    void finish();
    // Clears `frames` samples of both outputs, takes up to `frames` from each processor; answers whether
    // fewer than `frames` came out.
    bool receive(float* left, float* right, std::uint64_t frames, std::uint64_t& received);

private:
    struct Channel {
        explicit Channel(int sampleRate);
        ~Channel();
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        std::unique_ptr<soundtouch::SoundTouch> stretcher;
        dsp::CubicResampler transposer;
    };

    void feed(Channel& channel, const float* samples, std::uint64_t frames);

    int sampleRate_;
    float rate_ = 1.0f;
    float tempo_ = 1.0f;
    float ratio_ = 1.0f;
    double pending_ = 0.0;
    // Once finished, the output frames still owed for the source fed.
    bool finished_ = false;
    double owed_ = 0.0;
    std::uint64_t lookAhead_ = 0;
    // Input frames of silence that push the end of a sound out of SoundTouch.
    std::uint64_t flushFrames_ = 0;
    Channel left_;
    Channel right_;
    std::vector<float> transposed_;
};

}  // namespace kestrane::soundboard
