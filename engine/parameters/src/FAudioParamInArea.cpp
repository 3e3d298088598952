#include "kestrane/parameters/FAudioParamInArea.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int firstCoordinateId = 2;
constexpr int areaSendModeId = 8;

constexpr NamedId inAreaIds[] = {
    {attributes::name, baseids::name},
    {attributes::x, 2},
    {attributes::xMin, 3},
    {attributes::xMax, 4},
    {attributes::y, 5},
    {attributes::yMin, 6},
    {attributes::yMax, 7},
    {attributes::sendMode, areaSendModeId},
    {attributes::sendAlways, 9},
    {attributes::inNumber, 10},
    {attributes::outNumber, 11},
};

}  // namespace

FAudioParamInArea::FAudioParamInArea(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      switch_(attributes::sendMode, attributes::sendAlways, attributes::inNumber, attributes::outNumber) {
    registerVariables({&area_.x, &area_.xMinimum, &area_.xMaximum, &area_.y, &area_.yMinimum, &area_.yMaximum,
                       &switch_.sendMode, &switch_.sendAlways, &switch_.inNumber, &switch_.outNumber});
}

std::string_view FAudioParamInArea::getTypeName() const { return "FAudioParameterInArea"; }

int FAudioParamInArea::setParameter(int id, float value) {
    if (id >= firstCoordinateId && id < areaSendModeId) {
        area_.set(id - firstCoordinateId, value);
    } else if (!switch_.set(id - areaSendModeId, value)) {
        return -1;
    }
    markChanged();
    return id;
}

int FAudioParamInArea::getParameterId(std::string_view name) const { return findId(inAreaIds, name); }

void FAudioParamInArea::update() {
    const bool inside = area_.contains();
    if (!switch_.enter(inside)) {
        return;
    }
    output_ = inside ? switch_.inNumber.value : switch_.outNumber.value;
    if (switch_.sends(inside)) {
        propagate();
    }
}

}  // namespace kestrane::core::parameters
