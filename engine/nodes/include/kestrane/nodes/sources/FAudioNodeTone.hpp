#pragma once

#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Replaces the block with a sine tone. The phase is kept in radians and wrapped by whole periods, so the
// tone runs for any length of time and a frequency change continues the wave without a jump. Frequency 0
// holds the phase: the output stays at the value reached.
class FAudioNodeTone : public FAudioNode {
public:
    static constexpr int amplitudeId = 2;
    static constexpr int frequencyId = 3;

    FAudioNodeTone();
    explicit FAudioNodeTone(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 amplitude [0, 1]; 3 frequency [0, 20000] Hz.
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    VariableFloat amplitude_;
    VariableFloat frequency_;
    double phase_ = 0.0;
    double increment_;
};

}  // namespace kestrane::core::nodes
