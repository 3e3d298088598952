#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>

namespace kestrane::core::nodes {

// Single-band bilinear-transform filter with double-precision state. Seven boolean selectors choose the
// response; setting any selector switches to its response and clears the others, even when it is set
// false. Starts as a 0.5 Hz low-pass. Stereo is mixed down. Output limited to [-1, 1].
class FAudioNodeBiquadNew : public FAudioNode {
public:
    static constexpr int frequencyId = 2;      // Hz, [0, 20000]
    static constexpr int qId = 3;              // [0.1, 10]
    static constexpr int gainId = 4;           // dB, [-30, 30]
    static constexpr int firstSelectorId = 5;  // 5 low-pass, 6 high-pass, 7 band-pass, 8 notch, 9 peaking,
                                               // 10 low shelf, 11 high shelf
    static constexpr int responseCount = 7;

    explicit FAudioNodeBiquadNew(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

    int getResponse() const noexcept { return response_; }

private:
    static const Setting settings[];
    void design();

    VariableFloat frequency_;
    VariableFloat q_;
    VariableFloat gain_;
    std::array<VariableBoolean, responseCount> selectors_;
    int response_ = 0;
    // Feed-forward a0..a2 and feedback b1, b2, transposed direct form II.
    double a0_ = 1.0, a1_ = 0.0, a2_ = 0.0, b1_ = 0.0, b2_ = 0.0;
    double z1_ = 0.0, z2_ = 0.0;
};

}  // namespace kestrane::core::nodes
