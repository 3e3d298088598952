/*
 * Gives each variable type its constructors and its way of taking in a new value. The Variable
 * base keeps the name, default and optional range, while the current value lives in the derived
 * class and starts out as the default. New numbers pass through the range on the way in, and a
 * float list is parsed from text and limited number by number. Constructors store the default as
 * given, without clamping it.
 */
#include "kestrane/core/TypedVariables.hpp"

#include "kestrane/core/StringToFloat.hpp"
#include "kestrane/core/TextPieces.hpp"

#include <cmath>
#include <limits>

namespace kestrane::core {

// Drops the fraction towards zero and pins what does not fit: 2.9 gives 2, -2.9 gives -2, 3e9
// gives 2147483647 and NaN gives 0. The tests come before the cast because converting an
// out-of-range or NaN value to an integer is undefined behaviour.
std::int32_t truncateSaturating(float number) {
    // Held as doubles because a float cannot represent 2147483647 and would round it up to
    // 2147483648.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(number)) {
        return 0;
    }
    const double truncated = std::trunc(static_cast<double>(number));
    if (truncated <= lowest) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (truncated >= highest) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(truncated);
}

VariableInteger::VariableInteger(std::string name, std::int32_t defaultValue, std::string description)
    : Variable(VariableType::Integer, std::move(name), defaultValue, std::move(description)), value(defaultValue) {}

VariableInteger::VariableInteger(std::string name, std::int32_t defaultValue, std::int32_t minimum,
                                 std::int32_t maximum, std::string description)
    : Variable(VariableType::Integer, std::move(name), defaultValue, minimum, maximum, std::move(description)),
      value(defaultValue) {}

// Truncates before it clamps, so with a range of 0 to 9 an input of 9.7 is stored as 9 and 1e20 is
// first pinned to the largest integer, then to 9. NaN becomes the minimum when there is a range
// and 0 when there is none. The return value is what was stored.
std::int32_t VariableInteger::setValueClamped(float number) {
    if (!hasRange()) {
        value = truncateSaturating(number);
    } else if (std::isnan(number)) {
        value = getMin<std::int32_t>();
    } else {
        value = clampToRange(truncateSaturating(number), getMin<std::int32_t>(), getMax<std::int32_t>());
    }
    return value;
}

VariableInteger::VariableInteger(const Setting& setting)
    : Variable(VariableType::Integer, setting, static_cast<std::int32_t>(setting.defaultValue),
               static_cast<std::int32_t>(setting.minimum), static_cast<std::int32_t>(setting.maximum)),
      value(static_cast<std::int32_t>(setting.defaultValue)) {}

VariableFloat::VariableFloat(const Setting& setting)
    : Variable(VariableType::Float, setting, static_cast<float>(setting.defaultValue),
               static_cast<float>(setting.minimum), static_cast<float>(setting.maximum)),
      value(static_cast<float>(setting.defaultValue)) {}

VariableFloat::VariableFloat(std::string name, float defaultValue, std::string description, std::int32_t flags)
    : Variable(VariableType::Float, std::move(name), defaultValue, std::move(description), flags),
      value(defaultValue) {}

VariableFloat::VariableFloat(std::string name, float defaultValue, float minimum, float maximum,
                             std::string description, std::int32_t flags)
    : Variable(VariableType::Float, std::move(name), defaultValue, minimum, maximum, std::move(description), flags),
      value(defaultValue) {}

float VariableFloat::setValueClamped(float number) {
    value = clampFloat(number);
    return value;
}

// Maps the minimum to 0 and the maximum to 1. A reversed range works too: with minimum 10 and
// maximum 0, a value of 5 gives (5 - 10) / (0 - 10) = 0.5. Equal bounds throw rather than divide
// by zero, and so do NaN bounds, for which both comparisons are false.
float VariableFloat::getNormalized() const {
    const float maximum = getMax<float>();
    const float minimum = getMin<float>();
    if (maximum < minimum || maximum > minimum) {
        return (value - minimum) / (maximum - minimum);
    }
    throw exceptions::VariableException("Variable::getNormalized: variable cannot be normalised (min = max)");
}

VariableDouble::VariableDouble(std::string name, double defaultValue, std::string description, std::int32_t flags)
    : Variable(VariableType::Double, std::move(name), defaultValue, std::move(description), flags),
      value(defaultValue) {}

double VariableDouble::setValueClamped(double number) {
    value = hasRange() ? clampToRange(number, getMin<double>(), getMax<double>()) : number;
    return value;
}

VariableBoolean::VariableBoolean(std::string name, bool defaultValue)
    : Variable(VariableType::Boolean, std::move(name), defaultValue), value(defaultValue) {}

// The base is initialised first and gets a copy of the default; only then may the text be moved
// into the value.
VariableString::VariableString(std::string name, std::string defaultValue)
    : Variable(VariableType::String, std::move(name), defaultValue), value(std::move(defaultValue)) {}

// Any default other than 0.0 counts as true. The two zeros merely fill the bound parameters.
VariableBoolean::VariableBoolean(const Setting& setting)
    : Variable(VariableType::Boolean, setting, setting.defaultValue != 0.0, std::int32_t{0}, std::int32_t{0}),
      value(setting.defaultValue != 0.0) {}

// The setting's numeric default is not used here: both the stored default and the value start as
// empty text.
VariableString::VariableString(const Setting& setting)
    : Variable(VariableType::String, setting, std::string(), std::int32_t{0}, std::int32_t{0}) {}

VariablePath::VariablePath(const Setting& setting)
    : Variable(VariableType::Path, setting, std::int32_t{0}, std::int32_t{0}, std::int32_t{0}) {}

VariableFloatList::VariableFloatList(const Setting& setting)
    : Variable(VariableType::FloatList, setting, std::int32_t{0}, static_cast<float>(setting.minimum),
               static_cast<float>(setting.maximum)) {}

VariablePath::VariablePath(std::string name) : Variable(VariableType::Path, std::move(name), std::int32_t{0}) {}

VariableFloatList::VariableFloatList(std::string name)
    : Variable(VariableType::FloatList, std::move(name), std::int32_t{0}) {}

VariableFloatList::VariableFloatList(std::string name, float minimum, float maximum)
    : Variable(VariableType::FloatList, std::move(name), std::int32_t{0}, minimum, maximum) {}

// Parses into a local list and replaces the value only at the end, so a piece that fails to parse
// throws and leaves the old list in place. With a range of 0 to 5, "1;9" split at ';' stores 1 and
// 5. Empty text stores an empty list, but "1;;2" throws on its empty middle piece.
void VariableFloatList::setFromText(std::string_view text, char delimiter) {
    std::vector<float> numbers;
    for (const std::string_view piece : splitPieces(text, delimiter)) {
        numbers.push_back(clampFloat(stringToFloat(piece)));
    }
    value = std::move(numbers);
}

}  // namespace kestrane::core
