/*
 * Holds a text and pushes it to every connected target. setParameterString() stores the text and
 * marks the change, and update() hands it to each target under that target's own id.
 */
#include "kestrane/parameters/VAudioParameterString.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

// Output mode that tells the graph's readers this parameter pushes text.
constexpr float textOutputMode = 3.0f;

}  // namespace

VAudioParameterString::VAudioParameterString(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all, false), string_(std::string(attributes::stringValue), "") {
    FAudioParam::setParameter(baseids::outputMode, textOutputMode);
    registerVariables({&name_, &exposed_, &string_, &keep_, &showName_, &text_});
}

std::string_view VAudioParameterString::getTypeName() const { return "VAudioParameterString"; }

int VAudioParameterString::setParameterString(int id, std::string_view text) {
    // Both ids write the same text, so a default replaces the current value; every other id is
    // refused with -1.
    if (id != baseids::value && id != baseids::defaultValue) {
        return -1;
    }
    string_.value.assign(text);
    markChanged();
    return id;
}

// The view points into string_ and is good only until the next text is stored. Ids other than the
// value give an empty view.
std::string_view VAudioParameterString::getStringValue(int id) const {
    return id == baseids::value ? std::string_view(string_.value) : std::string_view();
}

void VAudioParameterString::update() {
    for (const ParameterTarget& target : getTargets()) {
        target.node->setParameterString(target.id, string_.value);
    }
}

}  // namespace kestrane::core::parameters
