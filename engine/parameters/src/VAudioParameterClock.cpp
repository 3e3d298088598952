#include "kestrane/parameters/VAudioParameterClock.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/RandomSeeding.hpp"
#include "kestrane/parameters/TruncatedNormal.hpp"

#include <sstream>
#include <stdexcept>

namespace kestrane::core::parameters {

namespace {

constexpr int periodId = 6;
constexpr int minimumId = 6;
constexpr int maximumId = 7;
constexpr int clockSeedId = 8;
constexpr int meanId = 9;
constexpr int deviationId = 10;

constexpr NamedId periodIds[] = {{attributes::period, periodId}};
constexpr NamedId uniformIds[] = {
    {attributes::minimum, minimumId}, {attributes::maximum, maximumId}, {attributes::seed, clockSeedId}};
constexpr NamedId normalIds[] = {
    {attributes::minimum, minimumId}, {attributes::maximum, maximumId},     {attributes::seed, clockSeedId},
    {attributes::mean, meanId},       {attributes::deviation, deviationId},
};

constexpr float boundLimit = 200.0f;

// The clock's own ids after the base's.
int clockId(const VAudioParameterClockBase& clock, std::span<const NamedId> own, std::string_view name) {
    const int baseId = clock.VAudioParameterClockBase::getParameterId(name);
    return baseId != -1 ? baseId : findId(own, name);
}

[[noreturn]] void refuseInvertedRange(float minimum, float maximum) {
    std::ostringstream message;
    message << exceptions::exceptionTypeName<std::invalid_argument>()
            << ": VAudioParameterRandom::setValue => min value (" << minimum << ") can't be higher than max ("
            << maximum << ")\n";
    throw std::invalid_argument(message.str());
}

}  // namespace

VAudioParameterClock::VAudioParameterClock(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context), periodSetting_(std::string(attributes::period), 1.0f, 0.0f, 100.0f) {
    registerVariables({&periodSetting_});
}

std::string_view VAudioParameterClock::getTypeName() const { return "VAudioParameterClock"; }

int VAudioParameterClock::setParameter(int id, float value) {
    if (id != periodId) {
        return VAudioParameterClockBase::setParameter(id, value);
    }
    periodSetting_.setValueClamped(value);
    if (configured_) {
        applySettingChange();
    } else {
        applyPeriodSettings();
        configured_ = true;
    }
    return id;
}

int VAudioParameterClock::getParameterId(std::string_view name) const { return clockId(*this, periodIds, name); }

float VAudioParameterClock::nextPeriod() { return periodSetting_.value; }

void VAudioParameterClock::applyPeriodSettings() { period_ = nextPeriod(); }

VAudioParameterClockRandomUniform::VAudioParameterClockRandomUniform(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context),
      minimum_(std::string(attributes::minimum), 1.0f, -boundLimit, boundLimit),
      maximum_(std::string(attributes::maximum), 5.0f, -boundLimit, boundLimit),
      seed_(std::string(attributes::seed), 9999, -99999, 99999),
      generator_(freshGenerator()) {
    registerVariables({&minimum_, &maximum_, &seed_});
}

std::string_view VAudioParameterClockRandomUniform::getTypeName() const { return "VAudioParameterClockRandomUniform"; }

int VAudioParameterClockRandomUniform::setParameter(int id, float value) {
    if (id == minimumId || id == maximumId) {
        bool& configured = id == minimumId ? minimumConfigured_ : maximumConfigured_;
        (id == minimumId ? stagedMinimum_ : stagedMaximum_) = value;
        if (configured) {
            applySettingChange();
        } else {
            applyPeriodSettings();
            configured = true;
        }
        return id;
    }
    if (id == clockSeedId) {
        reseedFrom(seed_, value, generator_);
        period_ = nextPeriod();
        seeded_ = true;
        return id;
    }
    return VAudioParameterClockBase::setParameter(id, value);
}

int VAudioParameterClockRandomUniform::getParameterId(std::string_view name) const {
    return clockId(*this, uniformIds, name);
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

VAudioParameterClockRandomNormal::VAudioParameterClockRandomNormal(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context),
      minimum_(std::string(attributes::minimum), 1.0f, -boundLimit, boundLimit),
      maximum_(std::string(attributes::maximum), 5.0f, -boundLimit, boundLimit),
      seed_(std::string(attributes::seed), 9999, -99999, 99999),
      mean_(std::string(attributes::mean), 1.0f, -100.0f, 100.0f),
      deviation_(std::string(attributes::deviation), 5.0f, 0.01f, 100.0f),
      generator_(freshGenerator()) {
    registerVariables({&minimum_, &maximum_, &seed_, &mean_, &deviation_});
}

std::string_view VAudioParameterClockRandomNormal::getTypeName() const { return "VAudioParameterClockRandomNormal"; }

// The bounds are checked when they are set, not when a deferred change is applied inside a beat: an
// error thrown on the audio thread would stop the clock for good.
void VAudioParameterClockRandomNormal::setStagedBound(float& staged, float value) {
    const float previous = staged;
    staged = value;
    const float minimum = minimum_.setValueClamped(stagedMinimum_);
    const float maximum = maximum_.setValueClamped(stagedMaximum_);
    if (minimum > maximum) {
        staged = previous;
        refuseInvertedRange(minimum, maximum);
    }
}

int VAudioParameterClockRandomNormal::setParameter(int id, float value) {
    switch (id) {
        case minimumId: setStagedBound(stagedMinimum_, value); break;
        case maximumId: setStagedBound(stagedMaximum_, value); break;
        case meanId: mean_.setValueClamped(value); break;
        case deviationId: deviation_.setValueClamped(value); break;
        case clockSeedId:
            reseedFrom(seed_, value, generator_);
            period_ = nextPeriod();
            seeded_ = true;
            return id;
        default: return VAudioParameterClockBase::setParameter(id, value);
    }
    bool& configured = configured_[id - minimumId];
    if (configured) {
        applySettingChange();
    } else {
        applyPeriodSettings();
        configured = true;
    }
    return id;
}

int VAudioParameterClockRandomNormal::getParameterId(std::string_view name) const {
    return clockId(*this, normalIds, name);
}

float VAudioParameterClockRandomNormal::nextPeriod() {
    return drawTruncatedNormal(distribution_, generator_, lower_, upper_);
}

void VAudioParameterClockRandomNormal::applyPeriodSettings() {
    lower_ = minimum_.setValueClamped(stagedMinimum_);
    upper_ = maximum_.setValueClamped(stagedMaximum_);
    if (distribution_.mean() != mean_.value || distribution_.stddev() != deviation_.value) {
        distribution_ = std::normal_distribution<float>(mean_.value, deviation_.value);
        if (seeded_) {
            generator_.seed(static_cast<std::uint32_t>(seed_.value));
        }
    }
    period_ = nextPeriod();
}

}  // namespace kestrane::core::parameters
