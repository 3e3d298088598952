/*
 * Turns the actions of control clients into handler calls and passes bus events back as
 * broadcasts. requestData looks the action up in a table of member functions; the handlers reply
 * through the message's sender, send commands over the bus, or leave a request pending. Bus
 * signals feed the slots that keep the state up to date, and push emits events for the service to
 * forward. A timer drops bitmap requests that have waited too long.
 */
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane::ws::control_api {
namespace {
constexpr std::uint32_t kCommandsChannel = 4;
}

// environment_ takes over the argument and pendingBitmapRequests_ reads its clock, so environment_
// must be declared first in the class; reading the moved-from argument instead would not do.
ControlApiDataRequester::ControlApiDataRequester(IBusService* busService, RequesterEnvironment environment,
                                                 QObject* parent)
    : QObject(parent),
      busService_(busService),
      environment_(std::move(environment)),
      pendingBitmapRequests_(environment_.clock) {
    // Several names may share a handler, as "loadVoice" and "selectVoice" do. Names that are
    // recognised but have no function yet go to commandNotImplemented, so the client can tell them
    // from unknown ones, which get "commandNotFound".
    actionTable_ = {
        {"getUser", &ControlApiDataRequester::getUser},
        {"getRotatoryVoicesRemainingTime", &ControlApiDataRequester::getRotatoryVoicesRemainingTime},
        {"getTimeToNextVoicesRefresh", &ControlApiDataRequester::getRotatoryVoicesRemainingTime},
        {"getVoices", &ControlApiDataRequester::getVoices},
        {"getMemes", &ControlApiDataRequester::getMemes},
        {"getAllMemes", &ControlApiDataRequester::getMemes},
        {"getAllSoundboard", &ControlApiDataRequester::getAllSoundboard},
        {"getCurrentVoice", &ControlApiDataRequester::getCurrentVoice},
        {"loadVoice", &ControlApiDataRequester::loadVoice},
        {"selectVoice", &ControlApiDataRequester::loadVoice},
        {"setCurrentVoiceParameter", &ControlApiDataRequester::setCurrentVoiceParameter},
        {"getHearMyselfStatus", &ControlApiDataRequester::getHearMyselfStatus},
        {"getVoiceChangerStatus", &ControlApiDataRequester::getVoiceChangerStatus},
        {"getBackgroundEffectStatus", &ControlApiDataRequester::getBackgroundEffectStatus},
        {"getMuteMicStatus", &ControlApiDataRequester::getMuteMicStatus},
        {"toggleHearMyVoice", &ControlApiDataRequester::toggleHearMyVoice},
        {"toggleVoiceChanger", &ControlApiDataRequester::toggleVoiceChanger},
        {"toggleBackground", &ControlApiDataRequester::toggleBackground},
        {"toggleMuteMic", &ControlApiDataRequester::toggleMuteMic},
        {"playMeme", &ControlApiDataRequester::playMeme},
        {"stopAllMemeSounds", &ControlApiDataRequester::stopAllMemeSounds},
        {"getBitmap", &ControlApiDataRequester::getBitmap},
        {"selectRandomVoice", &ControlApiDataRequester::commandNotImplemented},
        {"setBeepSound", &ControlApiDataRequester::commandNotImplemented},
        {"getMuteMemeForMeStatus", &ControlApiDataRequester::commandNotImplemented},
        {"toggleMuteMemeForMe", &ControlApiDataRequester::commandNotImplemented},
    };
    // Connected before the first status request goes out, so that no answer to it can arrive
    // unheard.
    connectBusSignals();
    requestAllStatuses();
    // Requests are checked for expiry only at this interval, so one may outlive its limit by up to
    // one interval before it is removed.
    cleanupTimer_.setInterval(environment_.cleanupInterval);
    connect(&cleanupTimer_, &QTimer::timeout, this, &ControlApiDataRequester::cleanUpPendingRequests);
    cleanupTimer_.start();
}

// Different signals may end in the same slot, as with the two for hear-myself and the two for the
// voice changer. Such a slot can run more than once for one change.
void ControlApiDataRequester::connectBusSignals() {
    auto* bus = busService_;
    using Self = ControlApiDataRequester;
    // The lists are rebuilt before the state queries go out.
    connect(bus, &IBusService::notifyGetAllResourcesResponse, this, &Self::onGetAllResourcesResponse);
    // Qt calls the slots of a signal in the order they were connected, so this line has to stay
    // below the one that rebuilds the lists.
    connect(bus, &IBusService::notifyGetAllResourcesResponse, this, &Self::requestStatuses);
    connect(bus, &IBusService::discoveryCollectionIdReceived, this, &Self::storeDiscoveryCollectionInfo);
    connect(bus, &IBusService::notifyVoiceSelected, this, &Self::storeCurrentVoiceId);
    connect(bus, &IBusService::notifyGetCurrentVoiceParametersResponse, this, &Self::onGetCurrentVoiceResponse);
    connect(bus, &IBusService::notifyHearMyselfStatus, this, &Self::onHearMyselfStatus);
    connect(bus, &IBusService::hearMyselfStateChanged, this, &Self::onHearMyselfStatus);
    connect(bus, &IBusService::notifyVoiceChangerStatus, this, &Self::onVoiceChangerStatus);
    connect(bus, &IBusService::notifyBackgroundEffectStatus, this, &Self::onBackgroundEffectStatus);
    connect(bus, &IBusService::notifyAssetAvailable, this, &Self::onNotifyAssetAvailableEvent);
    connect(bus, &IBusService::voiceChangerStateChanged, this, &Self::onVoiceChangerStatus);
    connect(bus, &IBusService::notifyBackgroundSoundsStateChanged, this, &Self::onBackgroundSoundsStateChanged);
    connect(bus, &IBusService::notifyIsMicMutedStatus, this, &Self::onMuteMicStatusChanged);
    // When the audio agent becomes reachable, all statuses are requested afresh, in the same way
    // as at construction.
    connect(bus, &IBusService::audioAgentReachable, this, &Self::requestAllStatuses);
    connect(bus, &IBusService::switchCommandAnswered, this, &Self::onSwitchCommandAnswered);
}

// Returns a value only for an unknown action, and that reply has already been sent, so the caller
// must not send it again. JSON and sender exceptions end here, including those thrown by handlers.
std::optional<nlohmann::json> ControlApiDataRequester::requestData(const MessageData& messageData) {
    const auto& request = messageData.payload;
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("ControlApiDataRequester::requestData() -> {}", redactedForLog(request));
    try {
        // Both fields are required. If one is missing or not a string, the lookup throws, the
        // error is logged and the client gets no reply, as there may be no id to answer to.
        const auto id = request.at("id").get<std::string>();
        const auto action = request.at("action").get<std::string>();
        spdlog::debug("ControlApiDataRequester::requestData - action[{}] / id[{}]", action, id);
        if (const auto handler = actionTable_.find(action); handler != actionTable_.end()) {
            (this->*handler->second)(messageData);
            // The handler's own return value is dropped, so even a commandNotImplemented reply is
            // not passed on to the caller.
            return std::nullopt;
        }
        auto reply = fallbackReply("commandNotFound", id, action);
        messageData.sender->sendClientResponse(reply);
        return reply;
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("ControlApiDataRequester::requestData() - Parsing has failed: {} message[{}]", error.what(),
                      redactedForLog(request));
    } catch (const except::WebSocketMessageSenderException& error) {
        spdlog::error("WebSocketServer::sendResponse() - Sending the response [{}]", error.what());
    }
    return std::nullopt;
}

// Can throw when a field is missing or the client is gone; it relies on requestData to catch both.
std::optional<nlohmann::json> ControlApiDataRequester::commandNotImplemented(const MessageData& messageData) {
    const auto& request = messageData.payload;
    auto reply = fallbackReply("commandNotImplemented", request.at("id").get<std::string>(),
                               request.at("action").get<std::string>());
    messageData.sender->sendClientResponse(reply);
    return reply;
}

// Forgets every waiting bitmap request at once, whatever its age; ControlApiService calls it when
// it is disabled.
void ControlApiDataRequester::clearPendingRequests() { pendingBitmapRequests_.clear(); }

void ControlApiDataRequester::cleanUpPendingRequests() { pendingBitmapRequests_.removeExpired(); }

// Names the path as well as the event, since the server picks the receiving clients by path.
void ControlApiDataRequester::push(nlohmann::json event) { emit broadcastResponse(std::move(event), "/v1"); }

void ControlApiDataRequester::send(nlohmann::json command) {
    busService_->sendMessage(std::move(command), kCommandsChannel);
}

// Logs the error and also hands it to the crash reporter. The title becomes part of the type, so
// "Bad reply" is reported as "ControlAPI: Bad reply"; changing details belong in the second
// argument.
void ControlApiDataRequester::reportError(std::string_view title, std::string_view detail) {
    const std::string type = fmt::format("ControlAPI: {}", title);
    spdlog::error("{} -> {}", type, detail);
    agents::bus::CrashReporter::captureException(type, detail);
}

}  // namespace kestrane::ws::control_api
