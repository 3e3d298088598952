#include "StandInAccountService.hpp"

#include "AccountPages.hpp"

#include "kestrane/json/Json.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace kestrane::tools {

namespace {

using nlohmann::json;

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ScriptedResponse reply(int status, const json& body) {
    ScriptedResponse response;
    response.status = status;
    response.body = body.dump();
    return response;
}

ScriptedResponse page(std::string html) {
    ScriptedResponse response;
    response.body = std::move(html);
    response.contentType = "text/html; charset=utf-8";
    return response;
}

constexpr std::string_view kUserPath = "/v1/accounts/users/";
constexpr std::string_view kSettingsPath = "/v1/solvane/settings/users/";
constexpr std::string_view kFlagsPath = "/v1/solvane/config/";
constexpr std::string_view kUpdatePath = "/v1/solvane/update/";
constexpr std::string_view kAllowedClientListPath = "/v1/desktop/api.windows/v2/windowsb2c/controlapiclientlist";

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("No random bytes");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char byte : raw) {
        text.push_back(kHex[static_cast<unsigned char>(byte) >> 4]);
        text.push_back(kHex[static_cast<unsigned char>(byte) & 0x0F]);
    }
    return text;
}

StandInAccountService::StandInAccountService(StandInContentService& server, AccountClient client,
                                             std::chrono::seconds tokenLifetime)
    : client_(std::move(client)), controllerKey_(randomHex(16)), lifetime_(tokenLifetime) {
    server.route("POST", "/v1/oauth/token", [this](const RecordedRequest& request) { return token(request); });
    server.route("GET", std::string(kUserPath), [this](const RecordedRequest& request) { return user(request); });
    server.route("GET", std::string(kFlagsPath), [this](const RecordedRequest&) {
        ++flagRequests_;
        // Every feature the program ships is switched on.
        return reply(200, {{"isControlAPIEnabled", true}, {"showKeybindSection", true}});
    });
    // The version that asks is the newest: the update check finds nothing to offer.
    server.route("GET", std::string(kUpdatePath), [](const RecordedRequest& request) {
        return reply(200, {{"appVersion", request.path.substr(kUpdatePath.size())}});
    });
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        server.route(method, std::string(kSettingsPath),
                     [this](const RecordedRequest& request) { return keyBinds(request); });
    }
    server.routeExactly("GET", "/", [this](const RecordedRequest&) {
        return page(signInPage(issueCode("local-user", "local-user@localhost")));
    });
    server.routeExactly("GET", "/purchase", [](const RecordedRequest&) { return page(purchasePage()); });
    server.route("GET", std::string(kAllowedClientListPath), [this](const RecordedRequest&) {
        return reply(200, json::array({{{"clientKey", controllerKey_}, {"clientName", "stand-in controller"}}}));
    });
}

std::string StandInAccountService::issueCode(const std::string& userId, const std::string& email) {
    std::string code = randomHex(16);
    const std::lock_guard lock(mutex_);
    codes_[code] = {userId, email};
    return code;
}

void StandInAccountService::revokeRefreshTokens() {
    const std::lock_guard lock(mutex_);
    refreshTokens_.clear();
}

void StandInAccountService::setTokenLifetime(std::chrono::seconds lifetime) {
    const std::lock_guard lock(mutex_);
    lifetime_ = lifetime;
}

ScriptedResponse StandInAccountService::tokensFor(const User& user) {
    const std::int64_t issued = nowSeconds();
    const std::int64_t expiry = issued + lifetime_.count();
    const std::string access = signer_.rs256({{"sub", user.id}, {"iat", issued}, {"exp", expiry}, {"jti", randomHex(8)}});
    const std::string refresh = randomHex(24);
    refreshTokens_[refresh] = user;
    accessTokens_[access] = {user, expiry};
    return reply(200, {{"token_type", "bearer"}, {"access_token", access}, {"refresh_token", refresh},
                       {"expires_in", lifetime_.count()}});
}

ScriptedResponse StandInAccountService::token(const RecordedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || body.value("client_id", json()) != client_.id ||
        body.value("client_secret", json()) != client_.secret) {
        return reply(401, {{"error", "invalid_client"}});
    }
    const std::string grant = body.value("grant_type", json()).is_string() ? body["grant_type"].get<std::string>() : "";
    const std::lock_guard lock(mutex_);
    const std::string key = grant == "authorization_code" ? body.value("code", json("")).get<std::string>()
                                                           : body.value("refresh_token", json("")).get<std::string>();
    auto& issued = grant == "authorization_code" ? codes_ : refreshTokens_;
    const auto found = issued.find(key);
    if ((grant != "authorization_code" && grant != "refresh_token") || found == issued.end()) {
        return reply(400, {{"error", "invalid_grant"}});
    }
    const User user = found->second;
    issued.erase(found);
    return tokensFor(user);
}

const StandInAccountService::User* StandInAccountService::bearer(const RecordedRequest& request,
                                                                 const std::string& id) const {
    const std::string authorization = request.header("Authorization");
    const auto found = authorization.starts_with("Bearer ") ? accessTokens_.find(authorization.substr(7))
                                                            : accessTokens_.end();
    if (found == accessTokens_.end() || found->second.second < nowSeconds() || found->second.first.id != id)
        return nullptr;
    return &found->second.first;
}

ScriptedResponse StandInAccountService::user(const RecordedRequest& request) {
    const std::lock_guard lock(mutex_);
    const User* user = bearer(request, request.path.substr(kUserPath.size()));
    if (user == nullptr)
        return reply(401, {{"error", "unauthorized"}});
    return reply(200, {{"email", user->email}, {"name", nullptr}, {"loginProviders", json::array()}});
}

ScriptedResponse StandInAccountService::keyBinds(const RecordedRequest& request) {
    // "/v1/solvane/settings/users/<id>/key-binds/"
    const std::string rest = request.path.substr(kSettingsPath.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos || rest.substr(slash) != "/key-binds/")
        return reply(404, json::object());
    const std::string id = rest.substr(0, slash);
    const std::lock_guard lock(mutex_);
    if (bearer(request, id) == nullptr)
        return reply(401, {{"error", "unauthorized"}});
    json& binds = keyBinds_[id];
    if (!binds.is_array())
        binds = json::array();
    if (request.method == "GET")
        return reply(200, {{"keyBinds", binds}});
    const json body = json::parse(request.body, nullptr, false);
    const json& action = request.method == "PUT" ? body.value("keyBind", json::object()).value("action", json())
                                                 : body.value("action", json());
    if (action.is_null())
        return reply(400, {{"error", "no action"}});
    // A bind per action: saving one replaces its earlier keys.
    json kept = json::array();
    for (const json& bind : binds)
        if (bind.value("action", json()) != action)
            kept.push_back(bind);
    if (request.method == "PUT")
        kept.push_back(body.at("keyBind"));
    binds = std::move(kept);
    return reply(200, json::object());
}

}  // namespace kestrane::tools
