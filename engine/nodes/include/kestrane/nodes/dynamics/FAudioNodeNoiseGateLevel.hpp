#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Gate on a linear envelope (time constant 100 samples, starting closed): below the threshold the gain
// falls linearly to 0 over the fade range. Stereo is mixed down. Output limited to [-1, 1].
class FAudioNodeNoiseGateLevel : public FAudioNode {
public:
    static constexpr int thresholdId = 2;  // linear, [0, 1]
    static constexpr int rangeId = 3;      // linear, [0.001, 1]

    explicit FAudioNodeNoiseGateLevel(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;

private:
    static const Setting settings[];
    VariableFloat threshold_;
    VariableFloat range_;
    float envelope_ = 0.0f;
};

}  // namespace kestrane::core::nodes
