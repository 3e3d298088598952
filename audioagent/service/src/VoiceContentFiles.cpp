#include "kestrane/audioagent/service/VoiceContentFiles.hpp"

#include "kestrane/json/BoundedJson.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrane::audioagent {

namespace {

using nlohmann::json;

// Node families that take a file by a name without an extension.
constexpr std::array<std::string_view, 3> kFileLoadingFamilies{"VAudioNodeAi", "VAudioNodeNoiseSuppression",
                                                               "VAudioNodeXMLLoader"};

bool isAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// "impulse.wav", "models/voice": a path, or a name ending in an extension that begins with a letter.
bool looksLikeFileName(std::string_view text) {
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos)
        return true;
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size())
        return false;
    const auto extension = text.substr(dot + 1);
    return extension.size() <= 5 && std::isalpha(static_cast<unsigned char>(extension.front())) != 0 &&
           std::all_of(extension.begin(), extension.end(), isAlphanumeric);
}

bool loadsFiles(std::string_view type) {
    return std::any_of(kFileLoadingFamilies.begin(), kFileLoadingFamilies.end(),
                       [type](std::string_view family) { return type.rfind(family, 0) == 0; });
}

// Depth-first over the document, whose depth the parse has bounded.
bool namesFiles(const json& value) {
    if (value.is_string())
        return looksLikeFileName(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (const auto type = value.find("type");
            type != value.end() && type->is_string() && loadsFiles(type->get_ref<const std::string&>()))
            return true;
        for (const auto& [key, member] : value.items()) {
            if (looksLikeFileName(key) || namesFiles(member))
                return true;
        }
        return false;
    }
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), [](const json& element) { return namesFiles(element); });
    return false;
}

}  // namespace

bool mayNameContentFiles(std::string_view description) {
    try {
        const json document = kestrane::json::parseBounded(description, {.allowExceptions = false});
        return !document.is_object() || namesFiles(document);
    } catch (const kestrane::json::NestingTooDeep&) {
        return true;  // the engine refuses it in words
    }
}

}  // namespace kestrane::audioagent
