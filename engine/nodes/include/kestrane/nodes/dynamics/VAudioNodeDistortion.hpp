#pragma once

#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/WaveshaperTable.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Drive in dB into a curve that is linear below a threshold and bends into an exponential knee above it
// (or, asymmetric, clips its positive half hard at the threshold), a makeup gain and a low-pass tone filter.
class VAudioNodeDistortion : public FAudioNode {
public:
    static constexpr int driveId = 2;
    static constexpr int thresholdId = 3;
    static constexpr int hardnessId = 4;
    static constexpr int makeupId = 5;
    static constexpr int asymmetricId = 6;
    static constexpr int cutoffId = 7;
    static constexpr int qId = 8;

    VAudioNodeDistortion();
    explicit VAudioNodeDistortion(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 drive [0, 12] dB; 3 threshold [-80, 0] dB; 4 knee hardness [0, 1]; 5 makeup share [0, 1];
    // 6 asymmetric (not 0); 7 low-pass cutoff [20, 20000] Hz; 8 low-pass Q [0.1, 20].
    int setParameter(int id, float value) override;

    const dsp::WaveshaperTable& getTable() const noexcept { return table_; }

private:
    static const Setting settings[];
    float knee(float input) const;
    void updateKnee();
    void buildCurve();

    VariableFloat drive_;
    VariableFloat threshold_;
    VariableFloat hardness_;
    VariableFloat makeup_;
    VariableBoolean asymmetric_;
    VariableFloat cutoff_;
    VariableFloat q_;
    float driveGain_ = 1.0f;
    float thresholdLevel_ = 1.0f;
    float makeupFactor_ = 1.0f;
    dsp::WaveshaperTable table_;
    dsp::BiquadFilter lowPass_;
};

}  // namespace kestrane::core::nodes
