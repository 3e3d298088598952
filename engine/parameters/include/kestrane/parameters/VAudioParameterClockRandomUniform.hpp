#pragma once

#include "kestrane/parameters/VAudioParameterClockBase.hpp"

#include <random>

namespace kestrane::core::parameters {

// Periods drawn uniformly between a minimum (id 6) and a maximum (id 7); seed id 8. A minimum above the
// maximum is lowered to it.
class VAudioParameterClockRandomUniform : public VAudioParameterClockBase {
public:
    explicit VAudioParameterClockRandomUniform(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;

private:
    float nextPeriod() override;
    void applyPeriodSettings() override;

    VariableFloat minimum_;
    VariableFloat maximum_;
    VariableInteger seed_;
    float stagedMinimum_ = 1.0f;
    float stagedMaximum_ = 5.0f;
    bool minimumConfigured_ = false;
    bool maximumConfigured_ = false;
    bool seeded_ = false;
    float lower_ = 1.0f;
    float upper_ = 5.0f;
    std::mt19937 generator_;
};

}  // namespace kestrane::core::parameters
