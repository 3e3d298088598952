#include "kestrane/parameters/FAudioParamInRange.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int lowId = 2;
constexpr int highId = 3;
constexpr int sendModeId = 4;

constexpr NamedId inRangeIds[] = {
    {attributes::name, baseids::name}, {attributes::value, baseids::value}, {attributes::low, lowId},
    {attributes::high, highId},        {attributes::sendMode, sendModeId},  {attributes::sendAlways, 5},
    {attributes::inNumber, 6},         {attributes::outNumber, 7},
};

}  // namespace

FAudioParamInRange::FAudioParamInRange(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      low_(std::string(attributes::low), 0.0f),
      high_(std::string(attributes::high), 1.0f),
      switch_(attributes::sendMode, attributes::sendAlways, attributes::inNumber, attributes::outNumber) {
    registerVariables({&low_, &high_, &switch_.sendMode, &switch_.sendAlways, &switch_.inNumber, &switch_.outNumber});
}

std::string_view FAudioParamInRange::getTypeName() const { return "FAudioParameterInRange"; }

int FAudioParamInRange::setParameter(int id, float value) {
    if (id == baseids::value || id == lowId || id == highId) {
        (id == baseids::value ? value_ : id == lowId ? low_ : high_).setValueClamped(value);
    } else if (!switch_.set(id - sendModeId, value)) {
        return -1;
    }
    markChanged();
    return id;
}

int FAudioParamInRange::getParameterId(std::string_view name) const { return findId(inRangeIds, name); }

void FAudioParamInRange::update() {
    const bool inside = withinWindow(value_.value, low_.value, high_.value);
    if (!switch_.enter(inside) || !switch_.sends(inside)) {
        return;
    }
    output_ = inside ? switch_.inNumber.value : switch_.outNumber.value;
    propagate();
}

}  // namespace kestrane::core::parameters
