#pragma once

#include "kestrane/json/Json.hpp"

#include <optional>
#include <string>
#include <vector>

// The values the account service and the front end send, read member by member: an absent member takes its
// default, a present one of another kind (null included, except for optional texts) throws the JSON library's
// type error, and a value that is no object throws "cannot use value() with <kind>".
namespace kestrane::accounts {

struct LoginCodeRequest {
    std::string code;
    std::string nestedCode;

    // The top-level code when it is not empty, else the one inside "object".
    const std::string& effectiveCode() const { return code.empty() ? nestedCode : code; }
};

struct TokenSet {
    std::string tokenType;
    std::string accessToken;
    std::string refreshToken;
    std::string authorization;

    // "bearer" -> "Bearer"; an empty type stays empty.
    std::string appliedTokenType() const;
    // The access token, or "authorization" when it is empty.
    const std::string& appliedAccessToken() const { return accessToken.empty() ? authorization : accessToken; }
};

struct AccountUserAttributes {
    bool hasStreamdeckDevice = false;
    std::vector<nlohmann::json> affiliate;
};

struct AccountLocalization {
    std::string locale;
    std::string currency;
};

struct LoginProvider {
    std::string status;
    std::string name;
};

struct AccountUser {
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> nickName;
    std::optional<std::string> nextAvailableNameChangeDate;
    std::optional<std::string> createdAt;
    AccountUserAttributes attributes;
    AccountLocalization localization;
    std::vector<LoginProvider> loginProviders;
    std::vector<nlohmann::json> consents;
    std::vector<nlohmann::json> devices;
    std::vector<nlohmann::json> referrals;
};

LoginCodeRequest readLoginCodeRequest(const nlohmann::json& value);
TokenSet readTokenSet(const nlohmann::json& value);
AccountUser readAccountUser(const nlohmann::json& value);

}  // namespace kestrane::accounts
