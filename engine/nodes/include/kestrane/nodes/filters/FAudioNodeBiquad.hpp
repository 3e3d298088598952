#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Single-band cookbook filter in single precision whose width is a bandwidth in Hz. Silent until a
// setting is first given (nothing is designed before). Stereo is mixed down. Output limited to [-1, 1].
class FAudioNodeBiquad : public FAudioNode {
public:
    static constexpr int frequencyId = 2;  // Hz, [20, 20000]
    static constexpr int gainId = 3;       // dB, [-40, 10]
    static constexpr int bandwidthId = 4;  // Hz, [20, 20000]
    static constexpr int typeId = 5;       // 1 low-pass .. 7 high shelf

    explicit FAudioNodeBiquad(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    // Keeps the previous coefficients while the frequency is not above half the bandwidth.
    void design();

    VariableFloat frequency_;
    VariableFloat gain_;
    VariableFloat bandwidth_;
    VariableInteger type_;
    int cachedType_;
    float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
    float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
    // A peaking filter asked for a frequency outside its range outputs silence rather than a wrong bell.
    bool frequencyOutOfRange_ = false;
};

}  // namespace kestrane::core::nodes
