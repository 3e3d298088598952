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
    // The base's settings send now; the trigger's own inputs only wait for the next tick.
    int setParameter(int id, float value) override;
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;

    void firePulse();
    void endPulse();

protected:
    // How a type built on the trigger takes the auto-fire input (id 2) and the base's settings: the trigger
    // answers ID and autoFire by name; the pulse types take auto-fire by id only; the delay uses id 2 for
    // its own start. The base's settings other than ID are taken by id only.
    enum class AutoFireInput : std::uint8_t { named, byIdOnly, notTaken };
    VAudioParameterTrigger(const nodes::NodeConstructorContext& context, AutoFireInput autoFire);

    bool pulseIsUp() const { return value_.value == 1.0f; }

    VariableBoolean autoFire_;
    bool fired_ = false;
};

}  // namespace kestrane::core::parameters
