/*
 * Registers control clients by key and passes the requests of registered ones to its data
 * requester. The list of allowed clients is fetched once, in the constructor; authorizeClient
 * checks a key against it and remembers the client's id in authorizedClients_. That list decides
 * both whose messages are processed and who receives broadcasts. Ids leave it when a client
 * disconnects or the service is disabled.
 */
#include "kestrane/services/websocket/control_api/ControlApiService.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/services/websocket/AppVersion.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane::ws::control_api {
namespace {

using nlohmann::json;

// The outcome is in the status code inside the payload, 200 or 401; the envelope is the same for
// both.
json registrationReply(const std::string& id, const std::string& action, bool authorized) {
    return {{"action", action},
            {"id", id},
            {"payload",
             {{"status", {{"code", authorized ? 200 : 401}, {"description", authorized ? "Authorized" : "Unauthorized"}}}}}};
}

// All or nothing: one entry without its key or name throws, and the caller's list keeps its former
// content.
std::vector<AllowedClient> readAllowedClients(const json& body) {
    std::vector<AllowedClient> clients;
    for (const auto& entry : body.get<std::vector<json>>())
        clients.push_back({entry.at("clientKey").get<std::string>(), entry.at("clientName").get<std::string>()});
    return clients;
}

}  // namespace

ControlApiService::ControlApiService(IAllowedClientList& allowedClientList, IBusService* busService,
                                     RequesterEnvironment environment)
    : dataRequester_(std::make_unique<ControlApiDataRequester>(busService, std::move(environment))) {
    connect(dataRequester_.get(), &ControlApiDataRequester::broadcastResponse, this,
            [this](nlohmann::json response, std::string urlPath) { broadcast(response, urlPath); });
    connect(this, &ControlApiService::userSettingsUpdated, dataRequester_.get(),
            &ControlApiDataRequester::onUserSettingsUpdated);
    obtainAllowedClients(allowedClientList);
}

ControlApiService::~ControlApiService() = default;

// A failure here does not stop the service. The list stays empty, so each registration is answered
// with 401.
void ControlApiService::obtainAllowedClients(IAllowedClientList& allowedClientList) {
    const auto reply = allowedClientList.fetchAllowedClients();
    if (!reply.succeeded) {
        spdlog::debug("ERROR ControlApiService::obtainAllowedClients(): {}",
                      kestrane::json::logExcerpt(redactedForLog(reply.body)));
        return;
    }
    // The list itself holds the keys: only its size is ever logged.
    try {
        allowedClients_ = readAllowedClients(reply.body);
        spdlog::debug("ControlApiService::obtainAllowedClients() has succeeded: {} allowed clients",
                      allowedClients_.size());
    } catch (const json::exception& error) {
        const std::string detail = fmt::format("Wrong request response: [{}]", error.what());
        spdlog::warn("ControlAPI Service: Error registering allowed clients - {}", detail);
        agents::bus::CrashReporter::captureException("ControlAPI error registering allowed clients", detail);
    }
}

// Expects an id, the action "registerClient" and a key in the payload. A malformed message and a
// different action both end in refuse; a well-formed one with an unknown key gets a 401 under its
// own id.
bool ControlApiService::authorizeClient(const MessageData& messageData) {
    const auto& message = messageData.payload;
    std::string id;
    std::string clientKey;
    try {
        id = message.at("id").get<std::string>();
        const auto action = message.at("action").get<std::string>();
        clientKey = message.at("payload").at("clientKey").get<std::string>();
        if (action != "registerClient")
            return refuse(messageData);
    } catch (const json::exception& error) {
        spdlog::error("ControlApiService::authorizeClient() - RegisterClientRequest parse failed: {} message[{}]",
                      error.what(), redactedForLog(message));
        return refuse(messageData);
    }
    const bool allowed = std::ranges::any_of(
        allowedClients_, [&](const AllowedClient& client) { return client.clientKey == clientKey; });
    // Sent before the id is stored: if the client has gone, this throws and no id is left behind
    // for a connection that no longer exists.
    messageData.sender->sendClientResponse(registrationReply(id, "registerClient", allowed));
    if (allowed)
        authorizedClients_.push_back(messageData.sender->getClientId());
    return allowed;
}

// Answers under a newly made id, because the message may have none that can be read. Returns false
// so that callers can return its result directly.
bool ControlApiService::refuse(const MessageData& messageData) {
    messageData.sender->sendClientResponse(registrationReply(newEventId(), "registerClient", false));
    return false;
}

bool ControlApiService::isClientAuthorized(std::string_view clientId) {
    return std::ranges::find(authorizedClients_, clientId) != authorizedClients_.end();
}

// The text must not be empty, since the server refuses a connection whose service gives no
// greeting.
std::string ControlApiService::onNewConnection(const QUrl&, spdlog::level::level_enum logLevel) {
    spdlog::log(logLevel, "ControlApi returning to the client: pending authentication");
    return json{{"appVersion", kAppVersion}, {"msg", "Pending authentication"}, {"server", "Rivired"}}.dump();
}

// Does not check the client itself; the server calls it only after isClientAuthorized has said
// yes.
void ControlApiService::processMessage(const MessageData& messageData) { dataRequester_->requestData(messageData); }

void ControlApiService::onDisconnected(std::string_view clientId) {
    std::erase_if(authorizedClients_, [clientId](const std::string& id) { return id == clientId; });
}

void ControlApiService::enable() {
    // exchange sets the flag and returns its former value in one step, so a repeated call is
    // noticed and changes nothing.
    if (enabled_.exchange(true)) {
        spdlog::info("Control API was already enabled");
        return;
    }
    spdlog::info("Control API is now listening to requests");
}

void ControlApiService::disable() {
    if (!enabled_.exchange(false)) {
        spdlog::info("Control API was already disabled");
        return;
    }
    // Connections stay open, but their clients have to register again once the service is enabled.
    // Until then broadcasts reach nobody, as the list of recipients is empty.
    authorizedClients_.clear();
    dataRequester_->clearPendingRequests();
    spdlog::info("Control API is no longer listening to requests");
}

bool ControlApiService::isEnabled() { return enabled_; }

// Limits the event to the clients authorised at this moment; those connected but not yet
// registered do not receive it.
void ControlApiService::broadcast(const nlohmann::json& message, const std::string& path) {
    emit broadcastResponse(BroadcastData{path, message, true, authorizedClients_});
}

}  // namespace kestrane::ws::control_api
