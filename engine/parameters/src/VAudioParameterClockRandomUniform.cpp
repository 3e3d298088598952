/*
 * Draws the periods of a clock at random between two bounds. Bounds arriving through
 * setParameter() are only staged; applyPeriodSettings() puts them in order, copies them to lower_
 * and upper_ and draws the next period from generator_. A seed takes effect at once and makes
 * later bound changes restart the draws.
 */
#include "kestrane/parameters/VAudioParameterClockRandomUniform.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/RandomSeeding.hpp"

namespace kestrane::core::parameters {

VAudioParameterClockRandomUniform::VAudioParameterClockRandomUniform(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context),
      minimum_(randomClockSettings[0]),
      maximum_(randomClockSettings[1]),
      seed_(randomClockSettings[2]),
      generator_(freshGenerator()) {
    registerSettings(randomClockSettings, {&minimum_, &maximum_, &seed_});
}

std::string_view VAudioParameterClockRandomUniform::getTypeName() const { return "VAudioParameterClockRandomUniform"; }

int VAudioParameterClockRandomUniform::setParameter(int id, float value) {
    if (id == randomclockids::minimum || id == randomclockids::maximum) {
        // Each bound has its own flag: the first minimum and the first maximum take effect at
        // once, later ones go through the base class's applySettingChange().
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

float VAudioParameterClockRandomUniform::nextPeriod() { return drawBetween(generator_, lower_, upper_); }

void VAudioParameterClockRandomUniform::applyPeriodSettings() {
    // The maximum wins: a staged minimum of 10 with a maximum of 0.0625 makes both 0.0625, so the
    // draw does not get inverted bounds.
    if (stagedMaximum_ < stagedMinimum_) {
        stagedMinimum_ = stagedMaximum_;
    }
    if (stagedMinimum_ != minimum_.value || stagedMaximum_ != maximum_.value) {
        if (stagedMinimum_ != lower_ || stagedMaximum_ != upper_) {
            lower_ = stagedMinimum_;
            upper_ = stagedMaximum_;
        }
        // Restarting from the seed makes the periods after a change of bounds repeatable, whatever
        // was drawn before.
        if (seeded_) {
            generator_.seed(static_cast<std::uint32_t>(seed_.value));
        }
        minimum_.setValueClamped(stagedMinimum_);
        maximum_.setValueClamped(stagedMaximum_);
    }
    period_ = nextPeriod();
}

}  // namespace kestrane::core::parameters
