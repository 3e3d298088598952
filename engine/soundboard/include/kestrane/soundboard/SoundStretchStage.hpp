#pragma once

#include <cstdint>
#include <memory>

namespace soundtouch {
class SoundTouch;
}

namespace kestrane::soundboard {

// Rate and tempo change of a playing sound: one SoundTouch processor per channel. Built on a control
// thread; fed and drained on the audio thread.
class SoundStretchStage {
public:
    SoundStretchStage(int sampleRate, float rate, float tempo);
    ~SoundStretchStage();
    SoundStretchStage(const SoundStretchStage&) = delete;
    SoundStretchStage& operator=(const SoundStretchStage&) = delete;

    // Input frames consumed per output frame.
    float getRatio() const { return ratio_; }
    // Input frames fed and not yet accounted as consumed.
    std::uint64_t getPending() const { return pending_; }
    // Input frames the processors are kept ahead by, so that a block can be taken whole.
    std::uint64_t lookAhead() const;

    void put(const float* left, const float* right, std::uint64_t frames);
    // Clears `frames` samples of both outputs, takes up to `frames` from each processor; answers whether
    // fewer than `frames` came out.
    bool receive(float* left, float* right, std::uint64_t frames, std::uint64_t& received);

private:
    float ratio_;
    std::unique_ptr<soundtouch::SoundTouch> left_;
    std::unique_ptr<soundtouch::SoundTouch> right_;
    std::uint64_t pending_ = 0;
};

}  // namespace kestrane::soundboard
