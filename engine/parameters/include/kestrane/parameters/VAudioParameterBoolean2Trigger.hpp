#pragma once

#include "kestrane/parameters/VAudioParameterTrigger.hpp"

namespace kestrane::core::parameters {

// One pulse at the next tick after its boolean input (id 3) changes (edge mode 0), rises (1) or falls (2)
// (edge mode id 4).
class VAudioParameterBoolean2Trigger : public VAudioParameterTrigger {
public:
    explicit VAudioParameterBoolean2Trigger(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;

private:
    VariableBoolean input_;
    VariableInteger edgeMode_;
    bool previous_ = false;
};

}  // namespace kestrane::core::parameters
