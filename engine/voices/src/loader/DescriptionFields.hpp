#pragma once

#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/json/Json.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// Reading the members of a JSON node or parameter description.
namespace kestrane::core::loaderfields {

// The type name. A description that is not an object, or whose type member is missing or not text,
// throws the JSON library's type error.
std::string readTypeName(const nlohmann::json& description);
// The children array, or an empty array when there is none.
const nlohmann::json& childList(const nlohmann::json& description);
// The attributes object, or null when there is none.
const nlohmann::json* attributesObject(const nlohmann::json& description);

std::string utf8(const std::filesystem::path& path);

// Calls visit(item) for each item of a list attribute's text, in order.
template <class Visit>
void forEachListItem(std::string_view list, Visit&& visit) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(voiceformat::listMarker, start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        visit(list.substr(start, end - start));
        start = end + 1;
    }
}

// A list item that is not a number names the graph parameter that drives that element.
bool namesAParameter(std::string_view listItem);

}  // namespace kestrane::core::loaderfields
