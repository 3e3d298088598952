#pragma once

#include "StandInContentService.hpp"
#include "TokenSigner.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace kestrane::tools {

// The client credentials the stand-in accepts: made for the run, never built in.
struct AccountClient {
    std::string id;
    std::string secret;
};

// The account service's sign-in endpoints on a stand-in server: "POST /v1/oauth/token" exchanges a code it
// issued, or a refresh token it handed out, for RS256 access tokens signed with a key of this run ("sub" the
// user id, "iat" now, "exp" after the lifetime) and a fresh opaque refresh token; "GET /v1/accounts/users/<id>"
// answers the user record to a bearer of a live access token of that user. Anything else is 400 or 401.
// The feature flags ("GET /v1/solvane/config/...") switch on every feature (the control API, the key binds),
// and the allowed-client list holds one controller, whose key is made for the run. "GET /" is the sign-in
// page (a fresh code for "local-user" in each), "GET /purchase" the purchase page (AccountPages.hpp); the
// user's key binds are kept for the run.
class StandInAccountService {
public:
    StandInAccountService(StandInContentService& server, AccountClient client, std::chrono::seconds tokenLifetime);

    // A code that signs the user in once.
    std::string issueCode(const std::string& userId, const std::string& email);
    // Refresh tokens handed out so far stop working.
    void revokeRefreshTokens();
    void setTokenLifetime(std::chrono::seconds lifetime);
    const AccountClient& client() const { return client_; }
    const std::string& controllerKey() const { return controllerKey_; }
    // How often the feature flags were asked for.
    int flagRequests() const { return flagRequests_; }
    const TokenSigner& signer() const { return signer_; }

private:
    struct User {
        std::string id;
        std::string email;
    };
    ScriptedResponse token(const RecordedRequest& request);
    ScriptedResponse user(const RecordedRequest& request);
    // The user's key binds ("/v1/solvane/settings/users/<id>/key-binds/"): listed, saved (one per action) and
    // removed, kept for the run.
    ScriptedResponse keyBinds(const RecordedRequest& request);
    // The user a live access token of the request's names, when it is the user `id`; under the lock.
    const User* bearer(const RecordedRequest& request, const std::string& id) const;
    ScriptedResponse tokensFor(const User& user);

    AccountClient client_;
    const std::string controllerKey_;
    std::atomic<int> flagRequests_{0};
    TokenSigner signer_;
    std::mutex mutex_;
    std::chrono::seconds lifetime_;
    std::map<std::string, User> codes_;
    std::map<std::string, User> refreshTokens_;
    std::map<std::string, std::pair<User, std::int64_t>> accessTokens_;
    std::map<std::string, nlohmann::json> keyBinds_;
};

// A random text of `bytes` random bytes in hex, for codes, tokens and client credentials.
std::string randomHex(std::size_t bytes);

}  // namespace kestrane::tools
