/*
 * Holds a label and a list of choices as text and leaves the selected value and its output to the
 * base. Texts enter through setParameterString, which marks the node changed, and are read back
 * through getStringValue.
 */
#include "kestrane/parameters/VAudioParamSelector.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int labelId = 106;

// Label and choices are taken as text; the base's numericItems decides how an item is sent.
constexpr Setting choiceSettings[] = {
    textSetting(attributes::label, labelId),
    textSetting(attributes::choices, baseids::itemList),
    basesettings::numericItems,
};

}  // namespace

VAudioParamSelector::VAudioParamSelector(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::valueSettings), label_(choiceSettings[0]), items_(choiceSettings[1]) {
    // The list mode is made the default as well as the current value, and is also passed to the
    // base's own setter, so that all three agree.
    outputModeVariable_.set(VariableField::Default, textListOutputMode);
    outputModeVariable_.value = textListOutputMode;
    FAudioParam::setParameter(baseids::outputMode, static_cast<float>(textListOutputMode));
    registerSettings(choiceSettings, {&label_, &items_, &numericItems_});
}

std::string_view VAudioParamSelector::getTypeName() const { return "VAudioParameterSelector"; }

int VAudioParamSelector::setParameterString(int id, std::string_view text) {
    switch (id) {
        case labelId: label_.value.assign(text); break;
        case baseids::itemList: items_.value.assign(text); break;
        // Text for the value is not stored, yet it still marks the node changed.
        case baseids::value: break;
        case baseids::minimum:
        // Accepted without effect: no change is marked.
        case baseids::maximum: return id;
        default: return -1;
    }
    markChanged();
    return id;
}

// The view points into the stored text, so it must not be kept past the next write to it. Other
// ids give an empty view.
std::string_view VAudioParamSelector::getStringValue(int id) const {
    if (id == labelId) {
        return label_.value;
    }
    return id == baseids::itemList ? std::string_view(items_.value) : std::string_view();
}

}  // namespace kestrane::core::parameters
