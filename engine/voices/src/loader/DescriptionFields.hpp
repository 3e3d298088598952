#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace kestrane::core::loaderfields
