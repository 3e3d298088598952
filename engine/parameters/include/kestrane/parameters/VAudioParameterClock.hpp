/*
 * Plugs a constant period into the inherited beat logic, which reaches it through the two private
 * overrides.
 */
#pragma once

#include "kestrane/parameters/VAudioParameterClockBase.hpp"

namespace kestrane::core::parameters {

// A fixed period (id 6, 0 to 100 seconds).
class VAudioParameterClock : public VAudioParameterClockBase {
public:
    explicit VAudioParameterClock(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;

private:
    float nextPeriod() override;
    void applyPeriodSettings() override;

    VariableFloat periodSetting_;
    // Separates the first period setting from later ones, since applySettingChange covers only
    // changes after the first.
    bool configured_ = false;
};

}  // namespace kestrane::core::parameters
