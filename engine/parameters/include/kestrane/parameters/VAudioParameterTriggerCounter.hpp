#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Counts the non-zero numbers set on its count input (id 2); a non-zero reset (id 3) sets it back to 0.
// It sends the count, not pulses.
class VAudioParameterTriggerCounter : public FAudioParam {
public:
    explicit VAudioParameterTriggerCounter(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    bool isTimeDriven() const override { return true; }

private:
    VariableBoolean count_;
    VariableBoolean reset_;
};

}  // namespace kestrane::core::parameters
