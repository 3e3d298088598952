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

// One pulse at the next tick after any of four inputs (ids 3 to 6) is set to a non-zero number.
class VAudioParameterTriggerMix : public VAudioParameterTrigger {
public:
    explicit VAudioParameterTriggerMix(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    int getParameterId(std::string_view name) const override;

private:
    VariableBoolean inputs_[4];
};

// One pulse at the next tick after its boolean input (id 3) changes (edge mode 0), rises (1) or falls (2)
// (edge mode id 4).
class VAudioParameterBoolean2Trigger : public VAudioParameterTrigger {
public:
    explicit VAudioParameterBoolean2Trigger(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    int getParameterId(std::string_view name) const override;

private:
    VariableBoolean input_;
    VariableInteger edgeMode_;
    bool previous_ = false;
};

}  // namespace kestrane::core::parameters
