/*
 * Builds the JSON text that reports a graph's exposed parameters: an array with one single-key
 * object per parameter, the parameter's name leading to an object of its settings. Settings are
 * read by name, each name first being turned into an id on the parameter and the id then into a
 * number or a text. Nothing in the parameters is changed.
 */
#include "kestrane/core/TextPieces.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/json/Json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane::core {

namespace {

namespace keys = graphnames::exposed;

// Truncation toward zero that stays defined for NaN and numbers beyond the int range.
int truncateToInt(float number) {
    if (std::isnan(number)) {
        return 0;
    }
    const double truncated = std::trunc(static_cast<double>(number));
    // The limits are held as double because a float would round 2147483647 up to 2147483648, which
    // no longer fits a 32-bit int. 3e9 therefore ends at 2147483647.
    const double lowest = std::numeric_limits<int>::min();
    const double highest = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(truncated, lowest, highest));
}

nlohmann::json describe(const parameters::FAudioParam& parameter) {
    const auto valueOf = [&](std::string_view name) { return parameter.getValueById(parameter.getParameterId(name)); };
    const auto textOf = [&](std::string_view name) { return parameter.getStringValue(parameter.getParameterId(name)); };
    const int displayType = truncateToInt(valueOf(keys::displayType));

    nlohmann::json entry = nlohmann::json::object();
    entry[keys::defaultValue] = valueOf(keys::defaultValue);
    entry[keys::value] = valueOf(keys::reportedValue);
    entry[keys::valueText] = std::string(textOf(keys::reportedValue));
    entry[keys::displayType] = displayType;
    entry[keys::minimum] = valueOf(keys::minimum);
    entry[keys::maximum] = valueOf(keys::maximum);
    // Any display type other than 0 reports the value as not shown, whatever the setting says. The
    // test uses the truncated type, so 0.7 counts as 0.
    entry[keys::showValue] = displayType != 0 ? 0.0f : valueOf(keys::showValue);
    entry[keys::showName] = valueOf(keys::showName);
    entry[keys::text] = parameter.hasText() ? parameter.getText() : std::string(keys::noText);
    const std::string_view choices = textOf(keys::choices);
    // The key is left out altogether when there are no choices, so a reader must not expect an
    // empty array.
    if (!choices.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const std::string_view choice : splitPieces(choices, '|')) {
            list.push_back(std::string(choice));
        }
        entry[keys::choices] = std::move(list);
    }
    return entry;
}

}  // namespace

std::string AudioGraph::describeExposedParameters() const {
    nlohmann::json description = nlohmann::json::array();
    for (const FAudioParam* parameter : exposedParameters_) {
        // One object per parameter keeps the order of exposedParameters_ and lets two parameters
        // of the same name both appear.
        nlohmann::json named = nlohmann::json::object();
        named[parameter->getName()] = describe(*parameter);
        description.push_back(std::move(named));
    }
    // Strict: a name or text that is not UTF-8 throws instead of producing invalid JSON.
    return description.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace kestrane::core
