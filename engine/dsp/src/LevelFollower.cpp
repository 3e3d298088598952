#include "kestrane/dsp/LevelFollower.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::dsp {

namespace {

constexpr float kFloorLevel = 3.0f;
constexpr float kDefaultFastTime = 0.75f;
constexpr float kDefaultSlowTime = 4.0f;
constexpr float kDefaultThreshold = 0.15f;
constexpr float kDefaultMinimumLevelDb = 50.0f;

float levelToDb(float level) { return level > 1e-5f ? 20.0f * std::log10(level / 32767.0f) : -100.0f; }

// Magnitude of the sample as a 16-bit integer, truncated toward zero: 0 to 32768. A sample that is
// not a number counts as silence rather than poisoning both levels for good.
float sampleLevel(float x) {
    const float scaled = 32767.0f * x;
    if (std::isnan(scaled))
        return 0.0f;
    return std::fabs(std::trunc(std::clamp(scaled, -32768.0f, 32767.0f)));
}

}  // namespace

LevelFollower::LevelFollower(float sampleRate)
    : LevelFollower(sampleRate, kDefaultFastTime, kDefaultSlowTime, kDefaultThreshold, kDefaultMinimumLevelDb) {}

LevelFollower::LevelFollower(float sampleRate, float fastTime, float slowTime, float threshold, float minimumLevelDb)
    : slowLevel_(2, kFloorLevel),
      fastLevel_(2, kFloorLevel),
      fastTime_(fastTime),
      slowTime_(slowTime),
      threshold_(threshold),
      minimumLevelDb_(minimumLevelDb),
      sampleRate_(sampleRate) {
    computeCoefficients();
}

void LevelFollower::computeCoefficients() {
    slowCoef_ = static_cast<float>(std::exp(-1.0 / (static_cast<double>(sampleRate_) * slowTime_)));
    slowGain_ = 1.0f - slowCoef_;
    fastCoef_ = static_cast<float>(std::exp(-1.0 / (static_cast<double>(sampleRate_) * fastTime_)));
    fastGain_ = 1.0f - fastCoef_;
}

bool LevelFollower::process(const float* samples, std::size_t count, std::size_t channel, bool freeze) {
    const bool wasTalking = talking_[channel].load();
    float slow = slowLevel_[channel];
    float fast = fastLevel_[channel];
    if (!freeze) {
        for (std::size_t i = 0; i < count; ++i) {
            const float v = sampleLevel(samples[i]);
            fast += (v - fast) * fastGain_;
            // While someone talks the background is held, so a long utterance does not raise the floor.
            if (!wasTalking)
                slow += (v - slow) * slowGain_;
        }
    }
    slow = std::max(slow, kFloorLevel);
    fast = std::max(fast, kFloorLevel);
    if (fast < slow)
        slow = fast - 1.0f;
    slowLevel_[channel] = slow;
    fastLevel_[channel] = fast;

    const float slowDb = levelToDb(slow);
    const float fastDb = levelToDb(fast);
    const float measure = 1.0f - std::fabs(fastDb / slowDb);

    if (!wasTalking) {
        if (measure > threshold_ && fastDb > -minimumLevelDb_) {
            talking_[channel].exchange(true);
            return true;
        }
    } else if (!(measure >= threshold_)) {
        talking_[channel].exchange(false);
        return true;
    }
    return false;
}

bool LevelFollower::processMono(const float* samples, std::size_t count, bool freeze) {
    return process(samples, count, 0, freeze);
}

bool LevelFollower::isTalking() const { return talking_[0].load() || talking_[1].load(); }

void LevelFollower::resetTalking() {
    talking_[0].exchange(false);
    talking_[1].exchange(false);
}

void LevelFollower::reset() {
    std::fill(slowLevel_.begin(), slowLevel_.end(), kFloorLevel);
    std::fill(fastLevel_.begin(), fastLevel_.end(), kFloorLevel);
    fastTime_ = kDefaultFastTime;
    slowTime_ = kDefaultSlowTime;
    threshold_ = kDefaultThreshold;
    minimumLevelDb_ = kDefaultMinimumLevelDb;
    resetTalking();
    computeCoefficients();
}

void LevelFollower::setSlowTime(float seconds) {
    slowTime_ = seconds;
    computeCoefficients();
}

void LevelFollower::setFastTime(float seconds) {
    fastTime_ = seconds;
    computeCoefficients();
}

void LevelFollower::setSampleRate(float sampleRate) {
    sampleRate_ = sampleRate;
    computeCoefficients();
}

void LevelFollower::setThreshold(float threshold) { threshold_ = threshold; }

void LevelFollower::setMinimumLevel(float db) { minimumLevelDb_ = db; }

}  // namespace kestrane::dsp
