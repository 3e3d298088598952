/*
 * Passes on whichever of two number inputs was set last, taking it straight into the output that
 * update() pushes.
 */
#include "kestrane/parameters/FAudioParamSet.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int firstInputId = 2;
constexpr int secondInputId = 3;

// Either input becomes the output as it comes.
constexpr Setting setSettings[] = {
    freeNumberSetting(attributes::operandA, firstInputId, 0.0f).appliedByNode(),
    freeNumberSetting(attributes::operandB, secondInputId, 0.0f).appliedByNode(),
};

}  // namespace

FAudioParamSet::FAudioParamSet(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue) {
    // No Variables stand behind the two inputs; a number set on either is kept in output_ alone,
    // and the later one replaces the earlier.
    registerSettings(setSettings, {nullptr, nullptr});
    output_ = 1.0f;
}

std::string_view FAudioParamSet::getTypeName() const { return "FAudioParameterSet"; }

int FAudioParamSet::setParameter(int id, float value) {
    if (id != firstInputId && id != secondInputId) {
        return FAudioParam::setParameter(id, value);
    }
    output_ = value;
    // These two ids bypass the base's setParameter(), so the change is marked here.
    markChanged();
    return id;
}

void FAudioParamSet::update() { propagate(); }

}  // namespace kestrane::core::parameters
