#pragma once

#include "kestrane/graph/GraphCoreNames.hpp"

#include <string_view>

// Names of the voice format chosen for voice documents and node descriptions: JSON members, XML
// elements and the special attributes. The node and parameter attribute names themselves live in
// GraphCoreNames.hpp. Writers and readers of the format take their names from these two headers only;
// docs/voice-format.md documents them for voice authors.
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
