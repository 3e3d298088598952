#include "kestrane/services/accounts/AccountsService.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/accounts/AccessToken.hpp"
#include "kestrane/services/accounts/AccountRecords.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/rest/Redaction.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane {

namespace {

using agents::bus::CrashReporter;
using nlohmann::json;

constexpr std::string_view kContext = "AccountsService::processMessage(doLogin)";
constexpr int kRefreshTickMs = 500;

std::string responseForLog(const RestResponse& response) { return rest::restResponseToJson(response, 4); }

// Who reported a refused token. Every token provider reports under one source type, so the participant's own
// id, which each provider stamps beside it, tells two reporters of one kind apart.
std::string reporterOf(const json& report) {
    std::string reporter = report.at("sourceType").get<std::string>();
    const auto id = report.find("sourceId");
    if (id != report.end() && (id->is_string() || id->is_number_integer()))
        reporter += "/" + (id->is_string() ? id->get<std::string>() : id->dump());
    return reporter;
}

}  // namespace

AccountsService::AccountsService(IRestClient& restClient, accounts::AccountsConfig config,
                                 std::unique_ptr<accounts::CredentialsCache> cache, SessionUserIdSink setSessionUserId,
                                 QObject* parent)
    : IBusClient(parent),
      restClient_(restClient),
      config_(std::move(config)),
      cache_(std::move(cache)),
      setSessionUserId_(std::move(setSessionUserId)),
      handlers_("AccountsService",
                {{"doLogout", [this](const json& payload) { doLogout(payload); }},
                 {"getAccessToken", [this](const json& payload) { getAccessToken(payload); }},
                 {"unauthorizedEvent", [this](const json& payload) { onUnauthorizedEvent(payload); }}}),
      gate_(this, "AccountsService::onResponse") {
    refreshTimer_.setInterval(kRefreshTickMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &AccountsService::onRefreshTick);
    except::reportUnhandledException("AccountsService::loadCredentials", [this] { loadCredentials(); });
}

AccountsService::~AccountsService() {
    gate_.close();
    refreshTimer_.stop();
}

std::string AccountsService::authorization() const { return tokenType_ + " " + accessToken_; }

bool AccountsService::holdsValidToken() const { return !userId_.empty() && !accessTokenExpired(); }

void AccountsService::setAccessToken(std::string token) {
    accessToken_ = std::move(token);
    accessExpiry_ = accessToken_.empty() || accessToken_ == accounts::kInvalidToken ? std::nullopt
                                                                                    : accounts::expiryOf(accessToken_);
}

bool AccountsService::accessTokenExpired() const {
    return accessToken_.empty() || accessToken_ == accounts::kInvalidToken ||
           (accessExpiry_ && accounts::currentUnixSeconds() > *accessExpiry_);
}

std::string AccountsService::currentAuthorization() const {
    return accessTokenExpired() ? std::string(accounts::kInvalidToken) : authorization();
}

void AccountsService::processMessage(const std::string& messageType, const json& payload) {
    if (messageType == "doLogin") {
        // A held user id alone does not stop a sign-in: without a valid token the user could never get back in.
        if (!holdsValidToken()) {
            except::reportUnhandledException(kContext, [&] { executeDoLogin(payload); });
        }
        return;
    }
    handlers_.dispatch(messageType, payload);
}

void AccountsService::publish(const std::string& type, json object, std::uint32_t channel,
                              const std::string& inReplyTo) {
    json message{{"type", type}, {"object", std::move(object)}};
    if (!inReplyTo.empty())
        message["id"] = inReplyTo;
    emit notifyFrontEnd(rendeval::Message(rendeval::MessageKind::BusMessage, message));
    emit notifyBus(type, message, channel);
}

void AccountsService::publishLogin(bool success) {
    publish("doLogin",
            {{"userId", userId_}, {"email", email_}, {"authorization", authorization()}, {"loginSuccess", success}},
            kResponses);
}

void AccountsService::publishLoginFailure() {
    publish("doLogin", {{"userId", ""}, {"email", ""}, {"authorization", ""}, {"loginSuccess", false}}, kResponses);
}

void AccountsService::executeDoLogin(const json& payload) {
    const std::string code = accounts::readLoginCodeRequest(payload).effectiveCode();
    if (code.empty()) {
        CrashReporter::captureException("custom", "[AccountsService] - Error in executeDoLogin: Code is empty");
        return;
    }
    if (!codeInValidation_.empty()) {
        spdlog::debug("executeDoLogin: Already validating the code {}", rest::kRedacted);
        return;
    }
    if (holdsValidToken()) {
        spdlog::debug("executeDoLogin: Access token is not expired yet");
        publishLogin(true);
        return;
    }
    codeInValidation_ = code;
    spdlog::debug("executeDoLogin: Request access token using auth code {}", rest::kRedacted);
    requestToken(code);
}

void AccountsService::requestToken(const std::string& code) {
    const RestRequest request = accounts::tokenRequest(config_, accounts::buildTokenRequest(config_, code, ""));
    spdlog::debug("REST call to endpoint: {}", request.url);
    restClient_.post(request, gate_.wrap([this](const RestResponse& response) { onLoginTokens(response); }),
                     gate_.wrap([this](const RestResponse& response) { onLoginTokensFailed(response); }), true);
}

void AccountsService::onLoginTokens(const RestResponse& response) {
    spdlog::debug("executeDoLogin: onSuccess: {}", responseForLog(response));
    refreshInProgress_ = false;
    refreshRequester_.clear();
    codeInValidation_.clear();
    try {
        storeTokens(response.body);
    } catch (const json::exception& error) {
        spdlog::error("executeDoLogin - OnSuccess: the token reply is not of the expected kinds: {}", error.what());
        clearCredentials();
        publishLoginFailure();
        return;
    }
    const std::optional<json> claims = accounts::decodeToken(accessToken_);
    const bool hasUser = claims && claims->is_object() && claims->contains("sub") && claims->at("sub").is_string() &&
                         !claims->at("sub").get_ref<const std::string&>().empty();
    if (!hasUser) {
        spdlog::error("executeDoLogin - OnSuccess: Token is not well formed and have not expectedstructure: "
                      "missing 'user id'");
        clearCredentials();
        publishLoginFailure();
        return;
    }
    userId_ = claims->at("sub").get<std::string>();
    setSessionUserId_(userId_);
    executeGetUser();
    scheduleTokenRefresh();
}

void AccountsService::onLoginTokensFailed(const RestResponse& response) {
    spdlog::debug("Error On Request: {}", responseForLog(response));
    refreshInProgress_ = false;
    refreshRequester_.clear();
    clearCredentials();
    publishLoginFailure();
}

void AccountsService::executeGetUser() {
    const RestRequest request = accounts::userRequest(config_, userId_, authorization());
    spdlog::debug("REST call to endpoint: {}", request.url);
    restClient_.get(request, gate_.wrap([this](const RestResponse& response) { onUser(response); }),
                    gate_.wrap([this](const RestResponse& response) { onUserFailed(response); }), true);
}

void AccountsService::onUser(const RestResponse& response) {
    std::optional<std::string> email;
    try {
        email = accounts::readAccountUser(response.body).email;
    } catch (const json::exception& error) {
        spdlog::error("Login error: the user record is not of the expected kinds: {}", error.what());
        onUserFailed(response);
        return;
    }
    email_ = email.value_or("");
    spdlog::debug("executeGetUser Succeeded: {}", responseForLog(response));
    publishLogin(true);
}

void AccountsService::onUserFailed(const RestResponse& response) {
    clearCredentials();
    stopTokenRefresh();
    spdlog::error("Login error: {}", responseForLog(response));
    publishLoginFailure();
}

void AccountsService::getAccessToken(const json& payload) {
    const auto id = payload.is_object() ? payload.find("id") : payload.end();
    publish("getAccessToken", {{"userId", userId_}, {"authorization", currentAuthorization()}}, kResponses,
            id != payload.end() && id->is_string() ? id->get<std::string>() : std::string());
}

void AccountsService::onUnauthorizedEvent(const json& payload) {
    const std::string source = reporterOf(payload);
    if (!codeInValidation_.empty()) {
        spdlog::debug("INFO - UnauthorizedEvent received, while loginSequence is in progress");
        return;
    }
    if (accounts::isTokenExpired(refreshToken_)) {
        signOut();
        return;
    }
    if (refreshInProgress_) {
        if (source == refreshRequester_) {
            signOut();
        }
        return;
    }
    refreshInProgress_ = true;
    refreshRequester_ = source;
    setAccessToken(std::string(accounts::kInvalidToken));
    getAccessToken(json::object());
    executeRefreshToken(RefreshCause::kReport);
}

void AccountsService::signOut() {
    refreshInProgress_ = false;
    refreshRequester_.clear();
    doLogout({{"type", "doLogout"}});
}

void AccountsService::executeRefreshToken(RefreshCause cause) {
    const RestRequest request =
        accounts::tokenRequest(config_, accounts::buildTokenRequest(config_, "", refreshToken_));
    restClient_.post(request,
                     gate_.wrap([this, cause](const RestResponse& response) { onRefreshed(cause, response); }),
                     gate_.wrap([this, cause](const RestResponse& response) { onRefreshFailed(cause, response); }),
                     true);
}

void AccountsService::onRefreshed(RefreshCause cause, const RestResponse& response) {
    try {
        storeTokens(response.body);
    } catch (const json::exception& error) {
        spdlog::error("The renewed tokens are not of the expected kinds: {}", error.what());
        onRefreshFailed(cause, response);
        return;
    }
    refreshInProgress_ = false;
    refreshRequester_.clear();
    scheduleTokenRefresh();
    if (cause == RefreshCause::kStartUp) {
        executeGetUser();
        return;
    }
    publish("getAccessToken", {{"userId", userId_}, {"authorization", currentAuthorization()}, {"refreshSuccess", true}},
            kResponses);
}

void AccountsService::onRefreshFailed(RefreshCause cause, const RestResponse& response) {
    spdlog::debug("Token renewal failed: {}", responseForLog(response));
    refreshInProgress_ = false;
    refreshRequester_.clear();
    if (cause == RefreshCause::kStartUp) {
        clearCredentials();
        return;
    }
    publish("getAccessToken", {{"userId", ""}, {"authorization", ""}, {"refreshSuccess", false}}, kResponses);
    signOut();
}

void AccountsService::doLogout(const json&) {
    clearCredentials();
    stopTokenRefresh();
    // The empty user and "INVALID" make the agents' token providers forget the old token.
    publish("doLogout",
            {{"logoutSuccess", true}, {"userId", ""}, {"authorization", std::string(accounts::kInvalidToken)}},
            kResponses);
}

void AccountsService::storeTokens(const json& body) {
    const accounts::TokenSet tokens = accounts::readTokenSet(body);
    tokenType_ = tokens.appliedTokenType();
    setAccessToken(tokens.appliedAccessToken());
    refreshToken_ = tokens.refreshToken;
}

void AccountsService::loadCredentials() {
    const std::optional<accounts::StoredCredentials> stored = cache_->load();
    if (!stored) {
        return;
    }
    userId_ = stored->userId;
    email_ = stored->email;
    tokenType_ = stored->tokenType;
    setAccessToken(stored->accessToken);
    refreshToken_ = stored->refreshToken;
    setSessionUserId_(userId_);
    if (accounts::isTokenExpired(refreshToken_)) {
        clearCredentials();
        return;
    }
    executeRefreshToken(RefreshCause::kStartUp);
}

void AccountsService::saveCredentials() {
    cache_->save({userId_, email_, tokenType_, accessToken_, refreshToken_});
}

void AccountsService::clearCredentials() {
    userId_.clear();
    email_.clear();
    tokenType_.clear();
    setAccessToken({});
    refreshToken_.clear();
    codeInValidation_.clear();
    refreshRequester_.clear();
    cache_->remove();
}

void AccountsService::scheduleTokenRefresh() {
    saveCredentials();
    const std::int64_t now = accounts::currentUnixSeconds();
    refreshAt_ = accounts::refreshTimeOf(accessToken_, now);
    if (refreshAt_) {
        unknownRefreshTimesInARow_ = 0;
    } else {
        // A token whose time cannot be told is renewed after a wait that grows, not at once: a server handing
        // out such tokens would otherwise be asked again every half second.
        refreshAt_ = now + accounts::unknownRefreshDelay(config_, unknownRefreshTimesInARow_++).count() - 1;
    }
    refreshTimer_.start();
}

void AccountsService::stopTokenRefresh() {
    refreshTimer_.stop();
    refreshAt_.reset();
}

void AccountsService::onRefreshTick() {
    if (!refreshAt_ || accounts::currentUnixSeconds() <= *refreshAt_) {
        return;
    }
    stopTokenRefresh();
    CrashReporter::addBreadcrumb("Executing refresh token at 5% time before expiration");
    publish("unauthorizedEvent", {{"unused", nullptr}}, kEvents);
}

}  // namespace kestrane
