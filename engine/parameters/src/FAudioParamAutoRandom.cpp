#include "kestrane/parameters/FAudioParamAutoRandom.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <algorithm>

namespace kestrane::core::parameters {

namespace {

constexpr int rateId = 4;

constexpr NamedId autoIds[] = {
    {attributes::name, baseids::name}, {attributes::minimum, 2},    {attributes::maximum, 3},
    {attributes::rate, rateId},        {attributes::includeMax, 5}, {attributes::integerSteps, 6},
    {attributes::noRepeat, 7},         {attributes::bag, 8},        {attributes::seed, 9},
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
        dealer_.set(randomDealerInputsInIdOrder[id < rateId ? id - 2 : id - 3], value);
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

}  // namespace kestrane::core::parameters
