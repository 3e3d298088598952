#pragma once

#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/parameters/PointInArea.hpp"

namespace kestrane::core::parameters {

// A button on a two-dimensional control surface: each update that finds the point (x id 2, y id 5) inside
// the area (ids 3, 4, 6, 7, bounds included) toggles the state (id 8) and pushes the on-value (id 9) or
// off-value (id 10); the first update that finds it outside pushes the current state's value, later ones
// push nothing.
class FAudioParamButton : public FAudioParam {
public:
    explicit FAudioParamButton(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override;

private:
    float stateValue() const { return state_.value ? onValue_.value : offValue_.value; }

    PointInArea area_;
    VariableBoolean state_;
    VariableFloat onValue_;
    VariableFloat offValue_;
    bool outsideSeen_ = false;
};

}  // namespace kestrane::core::parameters
