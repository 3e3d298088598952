#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// A gain that follows its target with a one-pole smoothing; the target is linear (negative inverts the
// phase) or, with the decibel switch on when it is set, given in dB. Output limited to [-1, 1].
class FAudioNodeVolume : public FAudioNode {
public:
    static constexpr int decibelsId = 2;   // switch: gains set afterwards are in dB
    static constexpr int volumeId = 3;     // linear, [-96, 96]
    static constexpr int smoothingId = 4;  // ms, [0, 100]

    explicit FAudioNodeVolume(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    VariableBoolean decibels_;
    VariableFloat volume_;
    VariableFloat smoothing_;
    float smoothingCoef_;
    float currentGain_ = 1.0f;
};

}  // namespace kestrane::core::nodes
