#pragma once

#include "kestrane/json/Json.hpp"
#include <string_view>

// Optional members of a JSON object, by the type they must have to count.
namespace kestrane::core::voice {

inline const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

inline const nlohmann::json* arrayMember(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

}  // namespace kestrane::core::voice
