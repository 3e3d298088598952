#include "kestrane/parameters/FAudioParamAutoRandom.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <algorithm>

namespace kestrane::core::parameters {

namespace {

using Input = RandomStepDealer::Input;

constexpr int rateId = 4;

// The dealer's inputs in the order of their ids: from id 2 on, with the auto-random's rate between the
// bounds and the rest.
constexpr Input inputsInOrder[] = {Input::Lower,    Input::Upper, Input::IncludeMax, Input::IntegerSteps,
                                   Input::NoRepeat, Input::Bag,   Input::Seed};

constexpr NamedId autoIds[] = {
    {attributes::name, baseids::name}, {attributes::minimum, 2},    {attributes::maximum, 3},
    {attributes::rate, rateId},        {attributes::includeMax, 5}, {attributes::integerSteps, 6},
    {attributes::noRepeat, 7},         {attributes::bag, 8},        {attributes::seed, 9},
};
constexpr NamedId triggeredIds[] = {
    {attributes::name, baseids::name},
    {attributes::value, baseids::value},
    {attributes::minimum, 2},
    {attributes::maximum, 3},
    {attributes::includeMax, 4},
    {attributes::integerSteps, 5},
    {attributes::noRepeat, 6},
    {attributes::bag, 7},
    {attributes::seed, 8},
};

constexpr float lowestRate = 0.0001f;

}  // namespace

FAudioParamAutoRandom::FAudioParamAutoRandom(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all), period_(std::string(attributes::rate), static_cast<std::int32_t>(sampleRate_)) {
    registerVariables({&dealer_.lower, &dealer_.upper, &period_, &dealer_.includeMax, &dealer_.integerSteps,
                       &dealer_.noRepeat, &dealer_.bag, &dealer_.seed});
    output_ = 1.0f;
}

std::string_view FAudioParamAutoRandom::getTypeName() const { return "FAudioParameterAutoRandom"; }

std::string_view FAudioParamAutoRandom::getVersion() const { return "1.0.1"; }

int FAudioParamAutoRandom::setParameter(int id, float value) {
    if (id < 2 || id > 9) {
        return -1;
    }
    if (id == rateId) {
        period_.value = static_cast<std::int32_t>(sampleRate_ / std::max(value, lowestRate));
        elapsed_ = 0;
    } else {
        dealer_.set(inputsInOrder[id < rateId ? id - 2 : id - 3], value);
    }
    return id;
}

int FAudioParamAutoRandom::getParameterId(std::string_view name) const { return findId(autoIds, name); }

void FAudioParamAutoRandom::tick(std::uint32_t frames) {
    elapsed_ += frames;
    const auto period = static_cast<std::uint64_t>(std::max(period_.value, 0));
    if (elapsed_ > period) {
        elapsed_ -= period;
        markChanged();
    } else if (!ticked_) {
        ticked_ = true;
        markChanged();
    }
}

void FAudioParamAutoRandom::update() {
    output_ = dealer_.draw();
    propagate();
}

FAudioParamRandom::FAudioParamRandom(const nodes::NodeConstructorContext& context) : FAudioParam(context, BaseSettings::all) {
    registerVariables({&dealer_.lower, &dealer_.upper, &dealer_.includeMax, &dealer_.integerSteps, &dealer_.noRepeat,
                       &dealer_.bag, &dealer_.seed});
    output_ = 1.0f;
}

std::string_view FAudioParamRandom::getTypeName() const { return "FAudioParameterRandom"; }

std::string_view FAudioParamRandom::getVersion() const { return "1.0.1"; }

int FAudioParamRandom::setParameter(int id, float value) {
    if (id < 1 || id > 8) {
        return -1;
    }
    if (id == baseids::value) {
        value_.setValueClamped(value);
    } else {
        dealer_.set(inputsInOrder[id - 2], value);
    }
    markChanged();
    return id;
}

int FAudioParamRandom::getParameterId(std::string_view name) const { return findId(triggeredIds, name); }

void FAudioParamRandom::update() {
    output_ = dealer_.draw();
    propagate();
}

}  // namespace kestrane::core::parameters
