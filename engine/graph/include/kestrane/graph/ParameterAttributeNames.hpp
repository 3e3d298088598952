#pragma once

#include <string_view>

// Attribute names of the parameter base: the names of the settings it declares, and so the attribute names
// voice descriptions give parameters.
namespace kestrane::core::parameters::attributes {

inline constexpr std::string_view name = "ID";                    // 0: the parameter's name
inline constexpr std::string_view value = "input";                // 1: the value (the graph asks for "input")
inline constexpr std::string_view defaultValue = "default";       // 100
inline constexpr std::string_view exposed = "exposed";            // 101
inline constexpr std::string_view minimum = "min";                // 102
inline constexpr std::string_view maximum = "max";                // 103
inline constexpr std::string_view outputMode = "outputMode";      // 104
inline constexpr std::string_view displayType = "displayType";    // 105, stored and reported
inline constexpr std::string_view keep = "keep";                  // 108
inline constexpr std::string_view numericItems = "numericItems";  // 109
inline constexpr std::string_view showValue = "showValue";        // 110, stored and reported
inline constexpr std::string_view showName = "showName";          // 111, stored and reported
inline constexpr std::string_view text = "text";                  // 112
// 107: the '|'-separated item list of text selectors (answered by the selector types).
inline constexpr std::string_view choices = "choices";

// Own settings of the value and logic parameters (ids from 2).
inline constexpr std::string_view operandA = "a";          // 2
inline constexpr std::string_view operandB = "b";          // 3
inline constexpr std::string_view operation = "operator";  // 4
inline constexpr std::string_view thenValue = "then";      // 5
inline constexpr std::string_view elseValue = "else";      // 6
// The text that the string parameter pushes (set through ids 1 and 100).
inline constexpr std::string_view stringValue = "string";

// Settings the parameter families share by meaning (each family's ids are in its own source).
inline constexpr std::string_view operandC = "c";
inline constexpr std::string_view operandD = "d";
inline constexpr std::string_view expression = "expression";
inline constexpr std::string_view seed = "seed";  // the loader seeds random types through this name
inline constexpr std::string_view trigger = "trigger";
inline constexpr std::string_view start = "start";
inline constexpr std::string_view stop = "stop";
inline constexpr std::string_view reset = "reset";
inline constexpr std::string_view label = "label";
inline constexpr std::string_view mean = "mean";
inline constexpr std::string_view deviation = "deviation";
inline constexpr std::string_view history = "history";

// Shapers.
inline constexpr std::string_view frequency = "frequency";
inline constexpr std::string_view amplitude = "amplitude";
inline constexpr std::string_view counter = "counter";
inline constexpr std::string_view phase = "phase";
inline constexpr std::string_view waveform = "waveform";
inline constexpr std::string_view crossfade = "crossfade";
inline constexpr std::string_view rectify = "rectify";
inline constexpr std::string_view target = "target";
inline constexpr std::string_view time = "time";
inline constexpr std::string_view values = "values";
inline constexpr std::string_view loop = "loop";

// Buttons, settings and set-on-trigger.
inline constexpr std::string_view x = "x";
inline constexpr std::string_view xMin = "xMin";
inline constexpr std::string_view xMax = "xMax";
inline constexpr std::string_view y = "y";
inline constexpr std::string_view yMin = "yMin";
inline constexpr std::string_view yMax = "yMax";
inline constexpr std::string_view state = "state";
inline constexpr std::string_view onValue = "on";
inline constexpr std::string_view offValue = "off";
inline constexpr std::string_view style = "style";  // answered by the button, used by nothing
inline constexpr std::string_view blockSize = "blockSize";
inline constexpr std::string_view heldValue = "held";

// Random draws. The lower and upper bounds reuse "min" and "max": these types do not answer the base's.
inline constexpr std::string_view rate = "rate";
inline constexpr std::string_view includeMax = "includeMax";
inline constexpr std::string_view integerSteps = "integer";
inline constexpr std::string_view noRepeat = "noRepeat";
inline constexpr std::string_view bag = "bag";
inline constexpr std::string_view weights = "weights";

// Ranges, areas and selectors.
inline constexpr std::string_view inMin = "inMin";
inline constexpr std::string_view inMax = "inMax";
inline constexpr std::string_view outMin = "outMin";
inline constexpr std::string_view outMax = "outMax";
inline constexpr std::string_view low = "low";
inline constexpr std::string_view high = "high";
inline constexpr std::string_view number = "number";
inline constexpr std::string_view sendMode = "sendMode";
inline constexpr std::string_view sendAlways = "sendAlways";
inline constexpr std::string_view inNumber = "inNumber";
inline constexpr std::string_view outNumber = "outNumber";

// Triggers and clocks.
inline constexpr std::string_view autoFire = "autoFire";
inline constexpr std::string_view input1 = "input1";
inline constexpr std::string_view input2 = "input2";
inline constexpr std::string_view input3 = "input3";
inline constexpr std::string_view input4 = "input4";
inline constexpr std::string_view delay = "delay";
inline constexpr std::string_view delayMode = "delayMode";
inline constexpr std::string_view flag = "flag";
inline constexpr std::string_view edge = "edge";
inline constexpr std::string_view count = "count";
inline constexpr std::string_view periodMode = "periodMode";
inline constexpr std::string_view fireNow = "fireNow";
inline constexpr std::string_view period = "period";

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
