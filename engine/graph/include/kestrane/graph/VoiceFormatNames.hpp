#pragma once

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <string_view>

// Every name of the voice format that the graph area chose: node attributes, the exposed-parameter
// description, JSON members, XML elements and the special attributes (parameter attribute names live in
// ParameterAttributeNames.hpp). Writers and readers of the format take their names from here only;
// docs/voice-format.md documents them for voice authors.

// Names chosen by the node base and the audio graph: voice documents use the node names as attribute
// names; the exposed-parameter description uses the keys below.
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

namespace kestrane::core::voiceformat {

// ---- Voice documents and node descriptions (JSON) ----

// Registered type name of a node, parameter or header entry.
inline constexpr std::string_view typeKey = "type";
// Object of attribute name -> value (number, text, or "@name" to refer to a parameter).
inline constexpr std::string_view attributesKey = "attributes";
// The one list member: children of a node, and the lists of the parameters, graph and header sections.
inline constexpr std::string_view listKey = "items";
// Top-level section of a JSON voice (and of the voice inside a converted XML document).
inline constexpr std::string_view voiceKey = "voice";
inline constexpr std::string_view parametersKey = "parameters";
inline constexpr std::string_view graphKey = "graph";
// Wrapper of a converted XML document: holds the header and the voice section.
inline constexpr std::string_view documentKey = "document";
inline constexpr std::string_view headerKey = "header";

// ---- Voice documents (XML) ----

// A document that contains this text is read as XML, any other as JSON.
inline constexpr std::string_view xmlMarker = "<?xml";
// A top-level <Voice> is a voice on its own (its document has no header); in a package document the
// voice is the <Voice> child of the first element, beside the <Header>.
inline constexpr std::string_view voiceElement = "Voice";
inline constexpr std::string_view packageVoiceElement = voiceElement;
inline constexpr std::string_view headerlessTopElement = voiceElement;
inline constexpr std::string_view headerElement = "Header";
inline constexpr std::string_view parametersElement = "Parameters";
inline constexpr std::string_view graphElement = "Graph";
// Header entry naming a related voice document of the package: <RelatedVoice direction="up" file="..."/>.
inline constexpr std::string_view relatedVoiceEntry = "RelatedVoice";
inline constexpr std::string_view directionAttribute = "direction";
inline constexpr std::string_view fileAttribute = "file";
inline constexpr std::string_view directionUp = "up";
inline constexpr std::string_view directionDown = "down";

// ---- Attributes ----

// Sets a node's name; never read as a number.
inline constexpr std::string_view nameAttribute = graphnames::nodeName;
// Attribute whose value a parameter always takes as text; never read as a number.
inline constexpr std::string_view textAttribute = parameters::attributes::text;
// Marks a parameter reference in an attribute value.
inline constexpr char referencePrefix = '@';
// A text attribute value containing this character is a list; items are joined back with the separator.
inline constexpr char listMarker = ',';
inline constexpr char listSeparator = ',';

}  // namespace kestrane::core::voiceformat
