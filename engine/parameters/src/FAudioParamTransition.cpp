#include "kestrane/parameters/FAudioParamTransition.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>
#include <limits>

namespace kestrane::core::parameters {

namespace {

constexpr int targetId = 2;
constexpr int timeId = 3;
constexpr NamedId transitionIds[] = {
    {attributes::name, baseids::name},
    {attributes::value, baseids::value},
    {attributes::target, targetId},
    {attributes::time, timeId},
};

}  // namespace

FAudioParamTransition::FAudioParamTransition(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      target_(std::string(attributes::target), 1.0f),
      time_(std::string(attributes::time), 1.0f, 0.01f, std::numeric_limits<float>::max()),
      step_(target_.value / (time_.value * sampleRate_)) {
    registerVariables({&target_, &time_});
}

std::string_view FAudioParamTransition::getTypeName() const { return "FAudioParameterTransition"; }

int FAudioParamTransition::setParameter(int id, float value) {
    switch (id) {
        case baseids::value: output_ = value; break;
        case targetId: target_.setValueClamped(value); break;
        case timeId: time_.setValueClamped(value); break;
        default: return -1;
    }
    step_ = (target_.value - output_) / (time_.value * sampleRate_);
    markChanged();
    return id;
}

int FAudioParamTransition::getParameterId(std::string_view name) const { return findId(transitionIds, name); }

void FAudioParamTransition::tick(std::uint32_t frames) {
    if (!(output_ < target_.value || output_ > target_.value)) {
        return;
    }
    const float step = static_cast<float>(frames) * step_;
    if (std::fabs(output_ - target_.value) > std::fabs(step)) {
        output_ += step;
    } else {
        output_ = target_.value;
    }
    markChanged();
}

}  // namespace kestrane::core::parameters
