#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Sends its number (id 4) whenever its input (id 1) lies inside the window [low, high] (ids 2, 3), bounds
// included; outside it sends nothing.
class FAudioParamSelector : public FAudioParam {
public:
    explicit FAudioParamSelector(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    void update() override;

private:
    VariableFloat low_;
    VariableFloat high_;
    VariableFloat number_;
};

}  // namespace kestrane::core::parameters
