#pragma once

#include "kestrane/services/rest/RestRequest.hpp"

#include <chrono>
#include <string>

namespace kestrane::accounts {

// The account service as the application's settings name it; nothing here is built in.
struct AccountsConfig {
    // "https://host[:port]", no path.
    std::string baseUrl;
    std::string clientId;
    std::string clientSecret;
    // The first wait before a renewal when a token's refresh time cannot be told; doubled on each such token
    // in a row, up to longestUnknownRefreshDelay.
    std::chrono::seconds unknownRefreshDelay{30};
    std::chrono::seconds longestUnknownRefreshDelay{1800};
};

// The wait before renewing the `inARow`-th token in a row (from 0) whose refresh time cannot be told.
std::chrono::seconds unknownRefreshDelay(const AccountsConfig& config, int inARow);

inline constexpr std::int64_t kAccountRequestTimeoutMs = 5000;
inline constexpr std::int64_t kAccountConnectTimeoutMs = 1000;

// The base URL followed by "/v1/".
std::string apiBaseUrl(const AccountsConfig& config);

// The body of the token request: the code grant for a non-empty code, else the refresh grant with the
// refresh token; one compact line, members in byte order.
std::string buildTokenRequest(const AccountsConfig& config, const std::string& code, const std::string& refreshToken);

// POST "<api>oauth/token" with the body as JSON.
RestRequest tokenRequest(const AccountsConfig& config, std::string body);
// GET "<api>accounts/users/<user id as one segment>" with the authorization; throws std::invalid_argument for
// a user id that is no single path segment.
RestRequest userRequest(const AccountsConfig& config, const std::string& userId, const std::string& authorization);

}  // namespace kestrane::accounts
