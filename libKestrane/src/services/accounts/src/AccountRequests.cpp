#include "kestrane/services/accounts/AccountRequests.hpp"

#include "kestrane/json/Json.hpp"
#include "kestrane/services/rest/PathSegment.hpp"

#include <algorithm>

namespace kestrane::accounts {

namespace {

RestRequest withAccountSettings(RestRequest request) {
    request.requestTimeoutMs = kAccountRequestTimeoutMs;
    request.connectTimeoutMs = kAccountConnectTimeoutMs;
    request.maxRedirects = 0;
    request.headers["request-id"] = "1";
    return request;
}

}  // namespace

std::chrono::seconds unknownRefreshDelay(const AccountsConfig& config, int inARow) {
    const std::chrono::seconds longest = config.longestUnknownRefreshDelay;
    std::chrono::seconds delay = config.unknownRefreshDelay;
    for (int step = 0; step < inARow && delay < longest; ++step) {
        delay *= 2;
    }
    return std::min(delay, longest);
}

std::string apiBaseUrl(const AccountsConfig& config) { return config.baseUrl + "/v1/"; }

std::string buildTokenRequest(const AccountsConfig& config, const std::string& code, const std::string& refreshToken) {
    const bool codeGrant = !code.empty();
    const nlohmann::json body{{"client_id", config.clientId},
                              {"client_secret", config.clientSecret},
                              {"grant_type", codeGrant ? "authorization_code" : "refresh_token"},
                              {"refresh_token", codeGrant ? std::string() : refreshToken},
                              {"code", code}};
    return body.dump();
}

RestRequest tokenRequest(const AccountsConfig& config, std::string body) {
    RestRequest request(apiBaseUrl(config) + "oauth/token", std::move(body),
                        {{"Content-Type", "application/json; charset=utf-8"}}, {});
    return withAccountSettings(std::move(request));
}

RestRequest userRequest(const AccountsConfig& config, const std::string& userId, const std::string& authorization) {
    RestRequest request(apiBaseUrl(config) + "accounts/users/" + rest::pathSegment(userId));
    request.headers["Authorization"] = authorization;
    return withAccountSettings(std::move(request));
}

}  // namespace kestrane::accounts
