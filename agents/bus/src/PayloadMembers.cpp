#include "kestrane/bus/PayloadMembers.hpp"

namespace kestrane::agents::bus {

bool hasTextMember(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object())
        return false;
    const auto member = value.find(key);
    return member != value.end() && member->is_string();
}

std::string textMember(const nlohmann::json& value, std::string_view key) {
    return hasTextMember(value, key) ? value.find(key)->get<std::string>() : std::string{};
}

const nlohmann::json& memberOrNull(const nlohmann::json& value, std::string_view key) {
    static const nlohmann::json null;
    if (!value.is_object())
        return null;
    const auto member = value.find(key);
    return member == value.end() ? null : *member;
}

}  // namespace kestrane::agents::bus
