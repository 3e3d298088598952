/*
 * Reads the type, children and attributes out of JSON descriptions and offers two small text
 * helpers for the loader.
 */
#include "DescriptionFields.hpp"

#include "../documents/JsonMembers.hpp"
#include "../documents/ScanfNumbers.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"

namespace kestrane::core::loaderfields {

namespace names = voiceformat;
using nlohmann::json;

std::string readTypeName(const json& description) {
    if (!description.is_object()) {
        // Raises the library's own error for indexing a value of this type with a text.
        json probe(description.type());
        probe[names::typeKey];
    }
    const auto type = description.find(names::typeKey);
    // Asking this null value for a string throws the type error for a missing member.
    static const json missing;
    return (type != description.end() ? *type : missing).get<std::string>();
}

const json& childList(const json& description) {
    // Static because a reference is returned; a local array would be gone by then.
    static const json none = json::array();
    const json* children = voice::arrayMember(description, names::listKey);
    return children ? *children : none;
}

const json* attributesObject(const json& description) { return voice::objectMember(description, names::attributesKey); }

std::string utf8(const std::filesystem::path& path) {
    // u8string yields char8_t characters, which std::string does not accept directly, so they are
    // copied one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool namesAParameter(std::string_view listItem) { return !voice::beginsWithNumberOrIsBlank(listItem); }

}  // namespace kestrane::core::loaderfields
