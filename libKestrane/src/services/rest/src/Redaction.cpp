#include "kestrane/services/rest/Redaction.hpp"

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

}  // namespace

nlohmann::json redacted(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        for (const auto& [name, member] : value.items()) {
            copy[name] = isSecretMember(name) && !member.is_null() ? nlohmann::json(kRedacted) : redacted(member);
        }
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const auto& element : value) {
            copy.push_back(redacted(element));
        }
        return copy;
    }
    if (value.is_string() && holdsSignedToken(value.get_ref<const std::string&>())) {
        return kRedacted;
    }
    return value;
}

std::string redactedText(std::string_view text) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) {
        return redacted(parsed).dump();
    }
    return holdsSignedToken(text) ? std::string(kRedacted) : std::string(text);
}

}  // namespace kestrane::rest
