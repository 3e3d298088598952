#pragma once

#include <atomic>
#include <cstddef>

namespace kestrane::dsp {

// Feed-forward compressor working in place: per-sample dB level, static curve with threshold, ratio
// and soft knee, attack/release smoothing of the gain reduction, makeup gain. Channels are not linked.
// Coefficients and envelopes are atomic so that a control thread may change or reset them while the
// audio thread processes; the remaining settings are changed by the owner between blocks.
class EnvelopeGainComputer {
public:
    EnvelopeGainComputer(float makeupDb, float ratio, float thresholdDb, float attackMs, float releaseMs,
                         float kneePercent, float sampleRate);

    void processMono(float* samples, std::size_t count);
    void processStereo(float* left, float* right, std::size_t count);
    void resetEnvelope();

    // A sample whose envelope or output is not finite (an infinite input, say) resets its channel's envelope
    // and comes out as 0.

    // Each setter ignores a value that is not a number or equals the stored one; a ratio must also be
    // positive (the constructor takes 1 instead).
    void setAttack(float milliseconds);
    void setRelease(float milliseconds);
    void setRatio(float ratio);
    void setMakeupGain(float db);
    void setThreshold(float db);
    void setKnee(float fraction);
    void setSampleRate(float sampleRate);

private:
    static bool unchanged(float stored, float value);
    static bool acceptsRatio(float ratio);
    void processChannel(std::atomic<float>& envelope, float* samples, std::size_t count, float attackCoef,
                        float releaseCoef) const;

    float ratio_;
    float thresholdDb_;
    float kneeFraction_;
    float kneeWidthDb_;
    float makeupDb_;
    float makeupLinear_;
    float attackMs_;
    float releaseMs_;
    std::atomic<float> attackCoef_{0.0f};
    std::atomic<float> releaseCoef_{0.0f};
    float sampleRate_ = 0.0f;
    std::atomic<float> envelopeDb_[2] = {0.0f, 0.0f};
};

}  // namespace kestrane::dsp
