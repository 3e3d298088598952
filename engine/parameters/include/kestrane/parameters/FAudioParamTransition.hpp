#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Ramps its output linearly to the target (id 2) within the time (id 3, seconds from 0.01); id 1 sets the
// output directly. Each setting starts a new ramp from the current output.
class FAudioParamTransition : public FAudioParam {
public:
    explicit FAudioParamTransition(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;
    void update() override { propagate(); }

private:
    VariableFloat target_;
    VariableFloat time_;
    float step_;
};

}  // namespace kestrane::core::parameters
