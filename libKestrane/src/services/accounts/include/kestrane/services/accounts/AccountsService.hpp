#pragma once

#include "kestrane/services/accounts/AccountRequests.hpp"
#include "kestrane/services/accounts/CredentialsCache.hpp"
#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"
#include "kestrane/services/rest/CompletionGate.hpp"
#include "kestrane/services/rest/IRestClient.hpp"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrane {

// The signed-in user's credentials for the whole application: exchanges an authorization code for tokens,
// reads the user's record, renews the access token before it is due, answers the token requests of the agents
// and the front end, renews once when a token was refused, and signs out. Every answer goes to the front end
// and the bus alike. Lives on the thread that created it; its REST completions are brought back to it.
//
// Messages: "doLogin" (a code, in "code" or "object"."code"; let through whenever no valid token is held),
// "doLogout", "getAccessToken" (answered with the request's "id", so that an agent knows the answer for its
// own), "unauthorizedEvent" (its "sourceType" a text; the reporter is told by it and its "sourceId": while
// a renewal runs, a report from another reporter changes nothing and a second one from its reporter signs
// out). No token, code or secret reaches a log line, breadcrumb or crash event.
class AccountsService final : public IBusClient {
    Q_OBJECT
public:
    using SessionUserIdSink = std::function<void(const std::string& userId)>;

    static constexpr std::uint32_t kResponses = 5;
    static constexpr std::uint32_t kEvents = 3;

    // Loads the cached credentials and, when their refresh token is not expired, renews them at once.
    AccountsService(IRestClient& restClient, accounts::AccountsConfig config,
                    std::unique_ptr<accounts::CredentialsCache> cache, SessionUserIdSink setSessionUserId,
                    QObject* parent = nullptr);
    ~AccountsService() override;

    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

    void executeDoLogin(const nlohmann::json& payload);
    void doLogout(const nlohmann::json& payload);
    void getAccessToken(const nlohmann::json& payload);
    void onUnauthorizedEvent(const nlohmann::json& payload);

    const std::string& userId() const { return userId_; }
    // The token type, one space and the access token.
    std::string authorization() const;

private:
    enum class RefreshCause { kStartUp, kReport };

    // `inReplyTo`: the "id" of the request answered; empty for what the service announces by itself.
    void publish(const std::string& type, nlohmann::json object, std::uint32_t channel,
                 const std::string& inReplyTo = {});
    void publishLogin(bool success);
    void publishLoginFailure();
    void signOut();

    void requestToken(const std::string& code);
    void onLoginTokens(const RestResponse& response);
    void onLoginTokensFailed(const RestResponse& response);
    void executeGetUser();
    void onUser(const RestResponse& response);
    void onUserFailed(const RestResponse& response);
    void executeRefreshToken(RefreshCause cause);
    void onRefreshed(RefreshCause cause, const RestResponse& response);
    void onRefreshFailed(RefreshCause cause, const RestResponse& response);

    // Throws the JSON library's type error when a member is of the wrong kind; nothing is stored then.
    void storeTokens(const nlohmann::json& body);
    void loadCredentials();
    void saveCredentials();
    void clearCredentials();
    void scheduleTokenRefresh();
    void stopTokenRefresh();
    void onRefreshTick();
    bool holdsValidToken() const;
    // The access token and its expiry, read once: the agents' token requests are answered from memory.
    void setAccessToken(std::string token);
    bool accessTokenExpired() const;
    std::string currentAuthorization() const;

    IRestClient& restClient_;
    accounts::AccountsConfig config_;
    std::unique_ptr<accounts::CredentialsCache> cache_;
    SessionUserIdSink setSessionUserId_;
    BusClientHandlers handlers_;
    rest::CompletionGate gate_;
    QTimer refreshTimer_;
    std::optional<std::int64_t> refreshAt_;
    int unknownRefreshTimesInARow_ = 0;

    bool refreshInProgress_ = false;
    std::string codeInValidation_;
    std::string email_;
    std::string userId_;
    std::string tokenType_;
    std::string accessToken_;
    std::optional<std::int64_t> accessExpiry_;
    std::string refreshToken_;
    std::string refreshRequester_;
};

}  // namespace kestrane
