#include "kestrane/services/websocket/LogRedaction.hpp"

#include "kestrane/json/BoundedJson.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrane::ws {
namespace {

constexpr std::string_view kRedacted = "<redacted>";
constexpr std::string_view kTooDeep = "<nested too deep>";

bool isSecretName(std::string name) {
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 5> kMarks{"key", "token", "password", "secret", "actionobject"};
    return std::ranges::any_of(kMarks, [&](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

// Values reach here parsed within the nesting bound; one built deeper by a caller is cut rather than walked
// past the stack.
nlohmann::json redacted(const nlohmann::json& value, std::size_t depth = 0) {
    if (!kestrane::json::withinNestingDepth(depth) && value.is_structured())
        return kTooDeep;
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [name, member] : value.items())
            out[name] = isSecretName(name) ? nlohmann::json(kRedacted) : redacted(member, depth + 1);
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value)
            out.push_back(redacted(element, depth + 1));
        return out;
    }
    return value;
}

}  // namespace

std::string redactedForLog(const nlohmann::json& message) {
    return redacted(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string unshownText(std::string_view text) { return fmt::format("<{} bytes not shown>", text.size()); }

}  // namespace kestrane::ws
