#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace kestrane::dsp {

// Decides whether someone is talking: a slow level follows the background, a fast one the voice,
// and talking starts when the voice stands far enough above the background (in relative dB) and
// above an absolute minimum. Levels are in 16-bit sample units. Flags may be read and cleared from
// another thread; everything else belongs to the processing thread.
class LevelFollower {
public:
    explicit LevelFollower(float sampleRate);
    LevelFollower(float sampleRate, float fastTime, float slowTime, float threshold, float minimumLevelDb);

    // Updates one channel from a block (levels held while `freeze` is set) and tells whether that
    // channel's talking flag changed.
    bool process(const float* samples, std::size_t count, std::size_t channel, bool freeze);
    bool processMono(const float* samples, std::size_t count, bool freeze);

    bool isTalking() const;
    void resetTalking();
    void reset();

    void setSlowTime(float seconds);
    void setFastTime(float seconds);
    void setSampleRate(float sampleRate);
    void setThreshold(float threshold);
    void setMinimumLevel(float db);
    float getSampleRate() const { return sampleRate_; }

private:
    void computeCoefficients();

    std::vector<float> slowLevel_;
    std::vector<float> fastLevel_;
    float slowCoef_ = 0.0f;
    float slowGain_ = 0.0f;
    float fastCoef_ = 0.0f;
    float fastGain_ = 0.0f;
    float fastTime_;
    float slowTime_;
    float threshold_;
    float minimumLevelDb_;
    float sampleRate_;
    std::atomic<bool> talking_[2] = {false, false};
};

}  // namespace kestrane::dsp
