#include "kestrane/parameters/VAudioParamSelector.hpp"

#include "kestrane/graph/ValueSettingIds.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int labelId = 106;

constexpr NamedId ownIdsByName[] = {
    {attributes::label, labelId},
    {attributes::choices, baseids::itemList},
    {attributes::numericItems, baseids::numericItems},
};

}  // namespace

VAudioParamSelector::VAudioParamSelector(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      label_(std::string(attributes::label), ""),
      items_(std::string(attributes::choices), "") {
    outputModeVariable_.set(VariableField::Default, textListOutputMode);
    outputModeVariable_.value = textListOutputMode;
    FAudioParam::setParameter(baseids::outputMode, static_cast<float>(textListOutputMode));
    registerVariables({&label_, &items_});
}

std::string_view VAudioParamSelector::getTypeName() const { return "VAudioParameterSelector"; }

int VAudioParamSelector::setParameterString(int id, std::string_view text) {
    switch (id) {
        case labelId: label_.value.assign(text); break;
        case baseids::itemList: items_.value.assign(text); break;
        case baseids::value: break;
        case baseids::minimum:
        case baseids::maximum: return id;
        default: return -1;
    }
    markChanged();
    return id;
}

int VAudioParamSelector::getParameterId(std::string_view name) const {
    return findValueSettingOrOwnId(ownIdsByName, name);
}

std::string_view VAudioParamSelector::getStringValue(int id) const {
    if (id == labelId) {
        return label_.value;
    }
    return id == baseids::itemList ? std::string_view(items_.value) : std::string_view();
}

}  // namespace kestrane::core::parameters
