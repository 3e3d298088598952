#pragma once

#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/WaveshaperTable.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Drive in dB into a soft-clipping transfer curve (rational or double cubic), an output level and a
// low-pass tone filter. The curve is rebuilt only when its settings change.
class VAudioNodeOverdrive : public FAudioNode {
public:
    static constexpr int driveId = 2;
    static constexpr int amountId = 3;
    static constexpr int curveId = 4;
    static constexpr int cutoffId = 5;
    static constexpr int qId = 6;
    static constexpr int levelId = 7;

    VAudioNodeOverdrive();
    explicit VAudioNodeOverdrive(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 drive [0, 12] dB; 3 curve amount [0, 1]; 4 curve 0 rational, 1 double cubic; 5 low-pass cutoff
    // [20, 20000] Hz; 6 low-pass Q [0.1, 20]; 7 output level [0, 1].
    int setParameter(int id, float value) override;

    const dsp::WaveshaperTable& getTable() const noexcept { return table_; }

private:
    static const Setting settings[];
    void buildCurve();

    VariableFloat drive_;
    VariableFloat amount_;
    VariableInteger curve_;
    VariableFloat cutoff_;
    VariableFloat q_;
    VariableFloat level_;
    float driveGain_ = 1.0f;
    dsp::WaveshaperTable table_;
    dsp::BiquadFilter lowPass_;
};

}  // namespace kestrane::core::nodes
