#pragma once

#include "kestrane/parameters/ParameterAttributeNames.hpp"

#include <string_view>

// Names of the voice format chosen by the node base and the audio graph. Voice documents use the node
// names as attribute names; the exposed-parameter description uses the keys below.
namespace kestrane::core::graphnames {

// Attribute names of the four settings every node has (parameter ids 0, 1, 100, 101).
inline constexpr std::string_view nodeEnabled = "enabled";
inline constexpr std::string_view nodeToggle = "toggle";
inline constexpr std::string_view nodeMono = "mono";
// The node's name: the attribute that voice descriptions name nodes with.
inline constexpr std::string_view nodeName = "ID";

// Members of each exposed parameter's entry in AudioGraph::describeExposedParameters. Members that report
// one of the parameter's own values carry that value's attribute name.
namespace exposed {
inline constexpr std::string_view defaultValue = parameters::attributes::defaultValue;
inline constexpr std::string_view value = "value";
inline constexpr std::string_view valueText = "valueText";
inline constexpr std::string_view displayType = parameters::attributes::displayType;
inline constexpr std::string_view minimum = parameters::attributes::minimum;
inline constexpr std::string_view maximum = parameters::attributes::maximum;
inline constexpr std::string_view showValue = parameters::attributes::showValue;
inline constexpr std::string_view showName = parameters::attributes::showName;
inline constexpr std::string_view text = parameters::attributes::text;
inline constexpr std::string_view choices = parameters::attributes::choices;
// The parameter value that "value" and "valueText" report.
inline constexpr std::string_view reportedValue = parameters::attributes::value;
// Stands for "no text" in the "text" member.
inline constexpr std::string_view noText = "-";
}  // namespace exposed

}  // namespace kestrane::core::graphnames
