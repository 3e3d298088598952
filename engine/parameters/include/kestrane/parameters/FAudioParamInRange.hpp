#pragma once

#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/parameters/InsideSwitch.hpp"

namespace kestrane::core::parameters {

// Sends its in-number (id 6) or out-number (id 7) when its input (id 1) enters or leaves the window
// [low, high] (ids 2, 3), by the send mode (id 4), or on every update when id 5 is set.
class FAudioParamInRange : public FAudioParam {
public:
    explicit FAudioParamInRange(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override;

private:
    VariableFloat low_;
    VariableFloat high_;
    InsideSwitch switch_;
};

}  // namespace kestrane::core::parameters
