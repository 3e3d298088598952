#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// What both automatic gain controls share: a running RMS over the samples above an activity threshold,
// a dB gain steered towards target minus level, a hold after the voice stops, an optional tanh soft clip.
// They differ only in how the gain moves (moveGain). Stereo is mixed down. Output limited to [-1, 1].
class AutomaticGainControl : public FAudioNode {
public:
    static constexpr int targetId = 2;      // dB, [-96, 0]
    static constexpr int thresholdId = 3;   // dB, [-40, 0]
    static constexpr int attackId = 4;      // ms, [0, 500]
    static constexpr int releaseId = 5;     // ms, [0, 3000]
    static constexpr int softClipId = 6;    // switch
    static constexpr int forgettingId = 7;  // [0, 1]
    static constexpr int holdId = 8;        // ms, [0, 3000]

    explicit AutomaticGainControl(const NodeConstructorContext& context);

    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

protected:
    // One sample's step of gainDb_: `voiced` when the sample passed the threshold, then `levelDb` is the
    // running level. Counting down holdRemainingMs_ is the implementation's.
    virtual void moveGain(bool voiced, float levelDb) = 0;

    VariableFloat target_;
    VariableFloat hold_;
    float attackCoef_;
    float releaseCoef_;
    float holdRemainingMs_;
    float sampleMs_;
    float gainDb_ = 0.0f;

private:
    static const Setting settings[];
    VariableFloat threshold_;
    VariableFloat attack_;
    VariableFloat release_;
    VariableBoolean softClip_;
    VariableFloat forgetting_;
    float thresholdLinear_;
    float weight_ = 0.0f;
    float rmsLevel_ = 0.0f;
};

}  // namespace kestrane::core::nodes
