#pragma once

#include "kestrane/parameters/VAudioParameterTrigger.hpp"

namespace kestrane::core::parameters {

// One pulse at the next tick after any of four inputs (ids 3 to 6) is set to a non-zero number.
class VAudioParameterTriggerMix : public VAudioParameterTrigger {
public:
    explicit VAudioParameterTriggerMix(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;

private:
    VariableBoolean inputs_[4];
};

}  // namespace kestrane::core::parameters
