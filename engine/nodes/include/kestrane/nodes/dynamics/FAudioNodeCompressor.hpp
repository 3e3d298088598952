#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Compressor on linear amplitudes: a peak envelope with attack and release factors, a threshold with a
// linear knee, and an output gain that starts at 0 (silent until set). Stereo is mixed down. Output
// limited to [-1, 1].
class FAudioNodeCompressor : public FAudioNode {
public:
    static constexpr int ratioId = 2;       // [1, 100]
    static constexpr int thresholdId = 3;   // linear, [0, 1]
    static constexpr int kneeId = 4;        // linear, [0, 1]
    static constexpr int outputGainId = 5;  // linear factor, [0, 100]
    static constexpr int attackId = 6;      // ms, [0, 400]
    static constexpr int releaseId = 7;     // ms, [0, 3000]

    explicit FAudioNodeCompressor(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    float gainAt(float envelope) const;

    VariableFloat ratio_;
    VariableFloat threshold_;
    VariableFloat knee_;
    VariableFloat outputGain_;
    VariableFloat attack_;
    VariableFloat release_;
    float inverseRatio_ = 1.0f;
    float attackFactor_ = 1.0f;
    float releaseFactor_ = 1.0f;
    float kneeLow_;
    float envelope_ = 0.0f;
};

}  // namespace kestrane::core::nodes
