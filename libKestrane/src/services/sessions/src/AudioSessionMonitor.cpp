#include "kestrane/services/sessions/AudioSessionMonitor.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/busclient/PayloadFields.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane {

using nlohmann::json;

namespace {

constexpr std::string_view kNameFailure = "[AudioSessionMonitor] Unable to retrieve client app name";

// Payloads are logged indented; text that is no UTF-8 is replaced rather than made a second failure.
std::string payloadText(const json& payload) { return payload.dump(4, ' ', false, json::error_handler_t::replace); }

// An optional member: absent and null both mean none.
const json* optionalMember(const json& envelope, std::string_view key) {
    const json& value = payload::member(envelope, key);
    return value.is_null() ? nullptr : &value;
}

// Reads the envelope as the agents write it (type, optional object, optional error with its code and
// optional description); throws the JSON library's errors for anything else.
const json* envelopeObject(const json& envelope) {
    (void)payload::text(envelope, "type");
    if (const json* error = optionalMember(envelope, "error")) {
        (void)payload::int32(*error, "code");
        if (optionalMember(*error, "description") != nullptr)
            (void)payload::text(*error, "description");
    }
    return optionalMember(envelope, "object");
}

}  // namespace

AudioSessionMonitor::AudioSessionMonitor(DisplayNameLookup displayName, QObject* parent)
    : IBusClient(parent), displayName_(std::move(displayName)), handlers_(buildHandlerTable()) {}

BusClientHandlers AudioSessionMonitor::buildHandlerTable() {
    return BusClientHandlers(
        "AudioSessionMonitor",
        {
            {"AudioSessionStarted", [this](const json& payload) { handleAudioSessionStarted(payload); }},
            {"AudioSessionEnded", [this](const json& payload) { handleAudioSessionEnded(payload); }},
            {"GetConnectedAudioClients", [this](const json& payload) { handleGetConnectedAudioClients(payload); }},
        });
}

void AudioSessionMonitor::processMessage(const std::string& messageType, const json& payload) {
    handlers_.dispatch(messageType, payload);
}

std::optional<AudioSessionClient> AudioSessionMonitor::validateMessage(const json& payload) {
    try {
        const json* object = envelopeObject(payload);
        if (object == nullptr) {
            spdlog::error("[validateMessage]: Error validating audioSessionMessageObject -> '{}'", payloadText(payload));
            return std::nullopt;
        }
        AudioSessionClient client;
        client.clientId = payload::int32(*object, "clientId");
        client.clientName = payload::text(*object, "clientName");
        return client;
    } catch (const json::exception& error) {
        spdlog::error("[validateMessage]: Error validating audioSessionMessage -> '{}'", error.what());
    } catch (const std::out_of_range& error) {
        spdlog::error("[validateMessage]: Error validating audioSessionMessage -> '{}'", error.what());
    }
    return std::nullopt;
}

std::optional<std::string> AudioSessionMonitor::displayNameIn(std::string_view handlerName, const json& payload) {
    spdlog::debug("[{}]: Received '{}'", handlerName, payloadText(payload));
    const auto client = validateMessage(payload);
    if (!client) {
        spdlog::error("[{}]: Invalid message format '{}'", handlerName, payloadText(payload));
        return std::nullopt;
    }
    try {
        return displayName_(client->clientName);
    } catch (const std::exception&) {
        reportClientNameFailure(handlerName, client->clientName);
        return client->clientName;
    }
}

void AudioSessionMonitor::handleAudioSessionStarted(const json& payload) {
    if (auto name = displayNameIn("handleAudioSessionStarted", payload)) {
        clients_.insert(std::move(*name));
        publishClientsUpdated();
    }
}

void AudioSessionMonitor::handleAudioSessionEnded(const json& payload) {
    if (const auto name = displayNameIn("handleAudioSessionEnded", payload)) {
        if (const auto found = clients_.find(*name); found != clients_.end())
            clients_.erase(found);
        publishClientsUpdated();
    }
}

void AudioSessionMonitor::handleGetConnectedAudioClients(const json& payload) {
    spdlog::debug("[handleGetConnectedAudioClients]: Received '{}'", payloadText(payload));
    sendConnectedClients("GetConnectedAudioClients");
}

void AudioSessionMonitor::reportClientNameFailure(std::string_view handlerName, const std::string& clientName) {
    const auto text = fmt::format("[{}]: Using received clientName {}", handlerName, clientName);
    agents::bus::CrashReporter::captureException(kNameFailure, text);
    spdlog::error("{} -> {}", kNameFailure, text);
}

void AudioSessionMonitor::publishClientsUpdated() {
    sendConnectedClients("ConnectedAudioClientsUpdated");
    emit notifyClientsListUpdated(clients_);
}

void AudioSessionMonitor::sendConnectedClients(std::string_view messageType) {
    json names = json::array();
    for (const auto& name : clients_)
        names.push_back(name);
    emit notifyFrontEnd(rendeval::Message(json{{"type", messageType}, {"object", {{"clients", std::move(names)}}}}));
}

}  // namespace kestrane
