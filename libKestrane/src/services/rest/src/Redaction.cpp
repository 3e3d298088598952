#include "kestrane/services/rest/Redaction.hpp"

#include "kestrane/json/BoundedJson.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrane::rest {

namespace {

constexpr std::array<std::string_view, 9> kSecretMembers{"access_token", "refresh_token", "id_token",
                                                         "authorization", "code", "client_secret",
                                                         "password", "token", "accesstoken"};

bool isSecretMember(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return std::find(kSecretMembers.begin(), kSecretMembers.end(), lower) != kSecretMembers.end();
}

bool isBase64UrlCharacter(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return std::isalnum(byte) != 0 || character == '-' || character == '_' || character == '=';
}

// Three dot-separated base64url runs, the first two long enough to be a header and claims.
bool holdsSignedToken(std::string_view text) {
    std::size_t runLength = 0;
    int dots = 0;
    for (const char character : text) {
        if (isBase64UrlCharacter(character)) {
            ++runLength;
        } else if (character == '.' && runLength >= 8) {
            ++dots;
            runLength = 0;
            if (dots == 2) {
                return true;
            }
        } else {
            dots = 0;
            runLength = 0;
        }
    }
    return false;
}

constexpr std::string_view kTooDeep = "<nested too deep>";

nlohmann::json redactedAt(const nlohmann::json& value, std::size_t depth) {
    if (!kestrane::json::withinNestingDepth(depth) && value.is_structured()) {
        return kTooDeep;
    }
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        for (const auto& [name, member] : value.items()) {
            copy[name] = isSecretMember(name) && !member.is_null() ? nlohmann::json(kRedacted) : redactedAt(member, depth + 1);
        }
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const auto& element : value) {
            copy.push_back(redactedAt(element, depth + 1));
        }
        return copy;
    }
    if (value.is_string() && holdsSignedToken(value.get_ref<const std::string&>())) {
        return kRedacted;
    }
    return value;
}

}  // namespace

nlohmann::json redacted(const nlohmann::json& value) { return redactedAt(value, 0); }

std::string redactedText(std::string_view text) {
    nlohmann::json parsed;
    try {
        parsed = kestrane::json::parseBounded(text, {.allowExceptions = false});
    } catch (const kestrane::json::NestingTooDeep&) {
        return std::string(kTooDeep);
    }
    if (!parsed.is_discarded()) {
        return redacted(parsed).dump();
    }
    return holdsSignedToken(text) ? std::string(kRedacted) : std::string(text);
}

}  // namespace kestrane::rest
