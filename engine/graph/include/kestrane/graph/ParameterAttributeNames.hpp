#pragma once

#include <string_view>

// Attribute names of the parameter base: what FAudioParam::getParameterId maps to ids, and so the
// attribute names voice descriptions give parameters.
namespace kestrane::core::parameters::attributes {

inline constexpr std::string_view name = "ID";              // 0: the parameter's name
inline constexpr std::string_view value = "input";          // 1: the value (the graph asks for "input")
inline constexpr std::string_view defaultValue = "default"; // 100
inline constexpr std::string_view exposed = "exposed";      // 101
inline constexpr std::string_view minimum = "min";          // 102
inline constexpr std::string_view maximum = "max";          // 103
inline constexpr std::string_view outputMode = "outputMode";// 104
inline constexpr std::string_view displayType = "displayType"; // 105, stored and reported
inline constexpr std::string_view keep = "keep";            // 108
inline constexpr std::string_view numericItems = "numericItems"; // 109
inline constexpr std::string_view showValue = "showValue";  // 110, stored and reported
inline constexpr std::string_view showName = "showName";    // 111, stored and reported
inline constexpr std::string_view text = "text";            // 112
// 107: the '|'-separated item list of text selectors (answered by the selector types).
inline constexpr std::string_view choices = "choices";

// Own settings of the value and logic parameters (ids from 2).
inline constexpr std::string_view operandA = "a";         // 2
inline constexpr std::string_view operandB = "b";         // 3
inline constexpr std::string_view operation = "operator"; // 4
inline constexpr std::string_view thenValue = "then";     // 5
inline constexpr std::string_view elseValue = "else";     // 6
// The text that the string parameter pushes (set through ids 1 and 100).
inline constexpr std::string_view stringValue = "string";

}  // namespace kestrane::core::parameters::attributes

// Values of the comparison parameter's operator beside the symbols <, >, !=, <=, ==, >=.
namespace kestrane::core::parameters::comparisonwords {

inline constexpr std::string_view equal = "equal";
inline constexpr std::string_view less = "less";
inline constexpr std::string_view lessOrEqual = "lessOrEqual";
inline constexpr std::string_view greater = "greater";
inline constexpr std::string_view greaterOrEqual = "greaterOrEqual";
inline constexpr std::string_view notEqual = "notEqual";

}  // namespace kestrane::core::parameters::comparisonwords
