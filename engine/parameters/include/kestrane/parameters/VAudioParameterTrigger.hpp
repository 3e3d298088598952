#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Turns events into pulses: the value (id 1) goes to 1 for one tick and back to 0, and each change is
// pushed. A pulse comes from setting the value to 1, or once in the parameter's life from the auto-fire
// input (id 2). The types derived from it clear the fired flag to ask for the next pulse.
class VAudioParameterTrigger : public FAudioParam {
public:
    explicit VAudioParameterTrigger(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    int getParameterId(std::string_view name) const override;
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;

    void firePulse();
    void endPulse();

protected:
    bool pulseIsUp() const { return value_.value == 1.0f; }

    VariableBoolean autoFire_;
    bool fired_ = false;
};

}  // namespace kestrane::core::parameters
