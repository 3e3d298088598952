/*
 * Converts an XML voice document into the JSON shape that the document reader expects. tinyxml2
 * parses the text, then each element of the parameters and the graph becomes an object with its
 * type, attributes and list of children, while header entries get a simpler form without children.
 * Text between elements is not carried over. Malformed XML or a missing voice gives null, whereas
 * excessive nesting and invalid UTF-8 throw.
 */
#include "ScanfNumbers.hpp"
#include "Utf8Text.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"
#include "kestrane/voices/VoiceDocumentReader.hpp"

#include <tinyxml2.h>

namespace kestrane::core {
namespace {

namespace names = voiceformat;

// tinyxml2 enforces its own depth constant while the error message in convertVoiceXml quotes ours;
// a build where the two drift apart has to fail.
static_assert(maxXmlElementNesting == ::TINYXML2_MAX_ELEMENT_DEPTH - 2);
using nlohmann::json;
using tinyxml2::XMLElement;

// JSON documents refuse the same bytes when parsed; every name and value of an XML one is checked here,
// before it can reach anything that prints or describes the voice.
const char* checkedUtf8(const char* text, const char* elementName) {
    // The element name may itself be the invalid text, so it is tested before it goes into the
    // log.
    if (!voice::isValidUtf8(text)) {
        EngineLog::error(std::string("XML: invalid UTF-8 in element ") +
                         (voice::isValidUtf8(elementName) ? elementName : "?"));
        throw exceptions::IncorrectFormatException("Voice document has text that is not valid UTF-8");
    }
    return text;
}

void checkAttributeText(const XMLElement& element, const tinyxml2::XMLAttribute& attribute) {
    checkedUtf8(attribute.Name(), element.Name());
    checkedUtf8(attribute.Value(), element.Name());
}

bool isTextOnlyAttribute(std::string_view name) { return name == names::nameAttribute || name == names::textAttribute; }

// A lone number becomes a JSON number; lists, numbers with a unit and the text-only attributes stay text.
json convertAttributeValue(const char* name, const char* value) {
    const std::string_view text(value);
    // "0.5" becomes the number 0.5, while "1,2" and "5dB" stay text. A name of "12" stays the
    // string "12", so code that reads names as text still finds one.
    if (!isTextOnlyAttribute(name) && text.find(',') == std::string_view::npos) {
        if (const auto number = voice::scanWholeNumber(text)) {
            return *number;
        }
    }
    return std::string(text);
}

// Recurses once per element level; the depth is bounded because tinyxml2 has already refused
// deeper documents while parsing.
json convertElement(const XMLElement& element) {
    checkedUtf8(element.Name(), element.Name());
    json attributes = json::object();
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        checkAttributeText(element, *attribute);
        attributes[attribute->Name()] = convertAttributeValue(attribute->Name(), attribute->Value());
    }
    json children = json::array();
    for (const XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        children.push_back(convertElement(*child));
    }
    // A braced list of pairs that each begin with a string makes a JSON object, not an array.
    return json{{names::typeKey, element.Name()},
                {names::attributesKey, std::move(attributes)},
                {names::listKey, std::move(children)}};
}

// Unlike convertElement, keeps every value as text: readHeader accepts a file name only as a
// string, so a file called "12" must not become a number.
json convertHeaderEntry(const XMLElement& element) {
    checkedUtf8(element.Name(), element.Name());
    json attributes = json::object();
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        checkAttributeText(element, *attribute);
        attributes[attribute->Name()] = attribute->Value();
    }
    return json{{names::typeKey, element.Name()}, {names::attributesKey, std::move(attributes)}};
}

// A null first element gives an empty array, so an empty section is still present in the result.
json convertChildList(const XMLElement* first) {
    json list = json::array();
    for (const XMLElement* element = first; element; element = element->NextSiblingElement()) {
        list.push_back(convertElement(*element));
    }
    return list;
}

json convertVoice(const XMLElement& voiceElement) {
    json voice = json::object();
    // data() passes no length, so these name constants have to be null-terminated. A section that
    // is absent here is left out of the result: buildParameters accepts that, buildRoot throws.
    if (const XMLElement* parameters = voiceElement.FirstChildElement(names::parametersElement.data())) {
        voice[names::parametersKey] = json{{names::listKey, convertChildList(parameters->FirstChildElement())}};
    }
    if (const XMLElement* graph = voiceElement.FirstChildElement(names::graphElement.data())) {
        voice[names::graphKey] = json{{names::listKey, convertChildList(graph->FirstChildElement())}};
    }
    return voice;
}

}  // namespace

json convertVoiceXml(std::string_view text) {
    // Entities are decoded while parsing. The elements and their strings belong to this object, so
    // the JSON built from them holds copies and can outlive it.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError parsed = document.Parse(text.data(), text.size());
    if (parsed == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED) {
        throw exceptions::IncorrectFormatException("Voice document's XML elements nest deeper than " +
                                                   std::to_string(maxXmlElementNesting) + " levels");
    }
    // Null leaves the error to readVoiceDocument, which knows the path to report.
    if (parsed != tinyxml2::XML_SUCCESS) {
        return nullptr;
    }
    const XMLElement* first = document.FirstChildElement();

    json wrapper = json::object();
    if (!document.FirstChildElement(names::headerlessTopElement.data())) {
        // A document may parse and still have no element, for instance when it holds just a
        // comment, so first can be null.
        const XMLElement* header = first ? first->FirstChildElement(names::headerElement.data()) : nullptr;
        if (header) {
            json entries = json::array();
            for (const XMLElement* entry = header->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
                entries.push_back(convertHeaderEntry(*entry));
            }
            wrapper[names::headerKey] = json{{names::listKey, std::move(entries)}};
        } else {
            EngineLog::error("XML: No Header\n");
        }
    }

    // A voice element at the top level wins; otherwise the voice is looked for under its package
    // name, directly inside the first element.
    const XMLElement* voice = document.FirstChildElement(names::voiceElement.data());
    if (!voice && first) {
        voice = first->FirstChildElement(names::packageVoiceElement.data());
    }
    if (!voice) {
        EngineLog::error("XML: No FAudio node\n");
        return nullptr;
    }
    wrapper[names::voiceKey] = convertVoice(*voice);
    // The result nests as document, then header and voice; the header holds a list, the voice a
    // parameters and a graph section with a list each. readVoiceDocument unwraps it in that order.
    return json{{names::documentKey, std::move(wrapper)}};
}

}  // namespace kestrane::core
