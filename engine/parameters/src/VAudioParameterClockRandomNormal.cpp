/*
 * A clock whose periods are drawn from a normal distribution kept within two bounds. setParameter
 * checks and stores new settings, but draws go on using lower_, upper_ and distribution_ until
 * applyPeriodSettings brings these up to date. That happens at once or at the next beat, as the
 * base's change mode decides, and nextPeriod draws again after each ordinary beat.
 */
#include "kestrane/parameters/VAudioParameterClockRandomNormal.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/RandomSeeding.hpp"
#include "kestrane/parameters/TruncatedNormal.hpp"

#include <sstream>
#include <stdexcept>

namespace kestrane::core::parameters {

namespace {

constexpr int meanId = 9;
constexpr int deviationId = 10;

constexpr Setting normalSettings[] = {
    numberSetting(attributes::mean, meanId, -100.0f, 100.0f, 1.0f).appliedByNode(),
    numberSetting(attributes::deviation, deviationId, 0.01f, 100.0f, 5.0f).appliedByNode(),
};

[[noreturn]] void refuseInvertedRange(float minimum, float maximum) {
    std::ostringstream message;
    message << exceptions::exceptionTypeName<std::invalid_argument>()
            << ": VAudioParameterRandom::setValue => min value (" << minimum << ") can't be higher than max ("
            << maximum << ")\n";
    throw std::invalid_argument(message.str());
}

}  // namespace

VAudioParameterClockRandomNormal::VAudioParameterClockRandomNormal(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context),
      minimum_(randomClockSettings[0]),
      maximum_(randomClockSettings[1]),
      seed_(randomClockSettings[2]),
      mean_(normalSettings[0]),
      deviation_(normalSettings[1]),
      generator_(freshGenerator()) {
    registerSettings(randomClockSettings, {&minimum_, &maximum_, &seed_});
    registerSettings(normalSettings, {&mean_, &deviation_});
}

std::string_view VAudioParameterClockRandomNormal::getTypeName() const { return "VAudioParameterClockRandomNormal"; }

// The bounds are checked when they are set, not when a deferred change is applied inside a beat: an
// error thrown on the audio thread would stop the clock for good.
void VAudioParameterClockRandomNormal::setStagedBound(float& staged, float value) {
    const float previous = staged;
    staged = value;
    // Both bounds are taken from their staged values, so the comparison sees the same clamped
    // numbers that applyPeriodSettings will use.
    const float minimum = minimum_.setValueClamped(stagedMinimum_);
    const float maximum = maximum_.setValueClamped(stagedMaximum_);
    if (minimum > maximum) {
        // A refused bound is taken back, so a deferred change can't bring it in later. To move a
        // range from 1 to 2 up to 5 to 6, set the maximum first, since a minimum of 5 is refused
        // while the maximum is 2.
        staged = previous;
        refuseInvertedRange(minimum, maximum);
    }
}

int VAudioParameterClockRandomNormal::setParameter(int id, float value) {
    switch (id) {
        case randomclockids::minimum: setStagedBound(stagedMinimum_, value); break;
        case randomclockids::maximum: setStagedBound(stagedMaximum_, value); break;
        case meanId: mean_.setValueClamped(value); break;
        case deviationId: deviation_.setValueClamped(value); break;
        case randomclockids::seed:
            reseedFrom(seed_, value, generator_);
            // A seed skips the change mode: the first period from it replaces the running one at
            // once, drawn with the bounds and distribution in use.
            period_ = nextPeriod();
            seeded_ = true;
            return id;
        default: return VAudioParameterClockBase::setParameter(id, value);
    }
    // One flag per setting, found by the distance of its id from the minimum's. The array must
    // reach as far as deviationId, and a new id has to fit this numbering.
    bool& configured = configured_[id - randomclockids::minimum];
    if (configured) {
        applySettingChange();
    } else {
        // The first write of each setting takes effect at once, so a clock being set up doesn't
        // wait for a beat.
        applyPeriodSettings();
        configured = true;
    }
    return id;
}

float VAudioParameterClockRandomNormal::nextPeriod() {
    // Uses the applied bounds, not the staged ones, so a deferred change has no effect on this
    // draw.
    return drawTruncatedNormal(distribution_, generator_, lower_, upper_);
}

void VAudioParameterClockRandomNormal::applyPeriodSettings() {
    lower_ = minimum_.setValueClamped(stagedMinimum_);
    upper_ = maximum_.setValueClamped(stagedMaximum_);
    // Rebuilt only on a real change, because a new distribution drops any spare number the old one
    // had kept.
    if (distribution_.mean() != mean_.value || distribution_.stddev() != deviation_.value) {
        distribution_ = std::normal_distribution<float>(mean_.value, deviation_.value);
        if (seeded_) {
            // With a seed given, the sequence starts over, so the periods that follow depend on
            // the seed and settings and not on how many were drawn before.
            generator_.seed(static_cast<std::uint32_t>(seed_.value));
        }
    }
    // Drawn last, so that it already follows the new bounds and distribution.
    period_ = nextPeriod();
}

}  // namespace kestrane::core::parameters
