#include "kestrane/parameters/VAudioParameterClockRandomUniform.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/RandomSeeding.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr NamedId uniformIds[] = {{attributes::minimum, randomclockids::minimum},
                                   {attributes::maximum, randomclockids::maximum},
                                   {attributes::seed, randomclockids::seed}};

}  // namespace

VAudioParameterClockRandomUniform::VAudioParameterClockRandomUniform(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context),
      minimum_(std::string(attributes::minimum), 1.0f, -randomclockids::boundLimit, randomclockids::boundLimit),
      maximum_(std::string(attributes::maximum), 5.0f, -randomclockids::boundLimit, randomclockids::boundLimit),
      seed_(std::string(attributes::seed), 9999, -99999, 99999),
      generator_(freshGenerator()) {
    registerVariables({&minimum_, &maximum_, &seed_});
}

std::string_view VAudioParameterClockRandomUniform::getTypeName() const { return "VAudioParameterClockRandomUniform"; }

int VAudioParameterClockRandomUniform::setParameter(int id, float value) {
    if (id == randomclockids::minimum || id == randomclockids::maximum) {
        bool& configured = id == randomclockids::minimum ? minimumConfigured_ : maximumConfigured_;
        (id == randomclockids::minimum ? stagedMinimum_ : stagedMaximum_) = value;
        if (configured) {
            applySettingChange();
        } else {
            applyPeriodSettings();
            configured = true;
        }
        return id;
    }
    if (id == randomclockids::seed) {
        reseedFrom(seed_, value, generator_);
        period_ = nextPeriod();
        seeded_ = true;
        return id;
    }
    return VAudioParameterClockBase::setParameter(id, value);
}

int VAudioParameterClockRandomUniform::getParameterId(std::string_view name) const {
    return findClockId(uniformIds, name);
}

float VAudioParameterClockRandomUniform::nextPeriod() { return drawBetween(generator_, lower_, upper_); }

void VAudioParameterClockRandomUniform::applyPeriodSettings() {
    if (stagedMaximum_ < stagedMinimum_) {
        stagedMinimum_ = stagedMaximum_;
    }
    if (stagedMinimum_ != minimum_.value || stagedMaximum_ != maximum_.value) {
        if (stagedMinimum_ != lower_ || stagedMaximum_ != upper_) {
            lower_ = stagedMinimum_;
            upper_ = stagedMaximum_;
        }
        if (seeded_) {
            generator_.seed(static_cast<std::uint32_t>(seed_.value));
        }
        minimum_.setValueClamped(stagedMinimum_);
        maximum_.setValueClamped(stagedMaximum_);
    }
    period_ = nextPeriod();
}

}  // namespace kestrane::core::parameters
