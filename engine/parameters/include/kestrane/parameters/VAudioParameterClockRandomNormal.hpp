#pragma once

#include "kestrane/parameters/VAudioParameterClockBase.hpp"

#include <random>

namespace kestrane::core::parameters {

// Periods drawn from a normal distribution (mean id 9, deviation id 10) truncated to [minimum, maximum]
// (ids 6, 7); seed id 8. A minimum above the maximum is refused when it is set, with an
// std::invalid_argument, so that no beat can meet it later.
class VAudioParameterClockRandomNormal : public VAudioParameterClockBase {
public:
    explicit VAudioParameterClockRandomNormal(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;

private:
    float nextPeriod() override;
    void applyPeriodSettings() override;
    void setStagedBound(float& staged, float value);

    VariableFloat minimum_;
    VariableFloat maximum_;
    VariableInteger seed_;
    VariableFloat mean_;
    VariableFloat deviation_;
    float stagedMinimum_ = 1.0f;
    float stagedMaximum_ = 5.0f;
    bool configured_[4] = {false, false, false, false};  // minimum, maximum, mean, deviation
    bool seeded_ = false;
    float lower_ = 1.0f;
    float upper_ = 5.0f;
    std::mt19937 generator_;
    std::normal_distribution<float> distribution_{1.0f, 5.0f};
};

}  // namespace kestrane::core::parameters
