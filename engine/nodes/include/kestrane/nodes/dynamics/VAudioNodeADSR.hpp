#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/VCurveHelper.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Multiplies the voice by a free-running attack-decay-sustain-release envelope that starts again after
// each release (one sample of 0 between cycles). Curves: 1 linear, 2 exponential, 3 logarithmic, 4 square
// root, 5 S-curve. In stereo one envelope value scales both channels. Output limited to [-1, 1].
class VAudioNodeADSR : public FAudioNode {
public:
    static constexpr int attackId = 2;       // ms, [0, 5000]
    static constexpr int attackCurveId = 3;  // [1, 5]
    static constexpr int decayId = 4;        // ms
    static constexpr int decayCurveId = 5;
    static constexpr int sustainId = 6;       // ms
    static constexpr int sustainLevelId = 7;  // [0, 1]
    static constexpr int releaseId = 8;       // ms
    static constexpr int releaseCurveId = 9;

    explicit VAudioNodeADSR(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    float nextValue();

    VariableFloat attack_;
    VariableInteger attackCurve_;
    VariableFloat decay_;
    VariableInteger decayCurve_;
    VariableFloat sustain_;
    VariableFloat sustainLevel_;
    VariableFloat release_;
    VariableInteger releaseCurve_;
    dsp::VCurveHelper curves_{dsp::VCurveHelper::OnUnknownCurve::KeepPrevious};
    float position_ = 0.0f;
    float attackValue_ = 0.0f;
    float decayValue_ = 1.0f;
    float releaseValue_ = 0.0f;
    float attackCoef_ = 0.0f;
    float decayCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
};

}  // namespace kestrane::core::nodes
