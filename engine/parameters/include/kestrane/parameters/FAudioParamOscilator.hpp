#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Pushes amplitude (id 3) x sin(step x counter) once per sub-block, where the counter (id 4) counts the
// elapsed frames and step = frequency (id 2, 0 to 22000 Hz) x 2 pi / sample rate. A frequency change
// keeps step x counter, so the wave continues at the same angle.
class FAudioParamOscilator : public FAudioParam {
public:
    explicit FAudioParamOscilator(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;
    void update() override;

private:
    float stepFor(float frequency) const;

    VariableFloat frequency_;
    VariableFloat amplitude_;
    VariableFloat counter_;
    float step_;
};

}  // namespace kestrane::core::parameters
