#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Gate in decibels: opens with the attack time when a sample reaches the threshold, holds, then closes
// with the release time towards a gain that falls linearly in amplitude over the fade range below the
// threshold (-120 dB at or past its end). Stereo is mixed down. Output limited to [-1, 1].
class VAudioNodeNoiseGate : public FAudioNode {
public:
    static constexpr int thresholdId = 2;  // dB, [-90, 0]
    static constexpr int rangeId = 3;      // percent of the threshold's amplitude, [0, 200]
    static constexpr int attackId = 4;     // ms, [0, 100]
    static constexpr int releaseId = 5;    // ms, [0, 4000]
    static constexpr int holdId = 6;       // ms, [0, 4000]

    explicit VAudioNodeNoiseGate(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    VariableFloat threshold_;
    VariableFloat range_;
    VariableFloat attack_;
    VariableFloat release_;
    VariableFloat hold_;
    float thresholdLinear_;
    float rangeFraction_;
    float attackCoef_;
    float releaseCoef_;
    float holdRemainingMs_;
    float gainDb_ = 0.0f;
};

}  // namespace kestrane::core::nodes
