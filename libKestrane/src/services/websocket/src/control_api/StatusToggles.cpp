#include "kestrane/services/websocket/AppVersion.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QTimer>

#include <algorithm>

namespace kestrane::ws::control_api {
namespace {

using nlohmann::json;

// How each engine state is named towards controllers and commanded on the bus.
struct ToggleNames {
    const char* name;        // "actionType" of its status messages
    const char* command;     // the bus command that sets it
    const char* query;       // the bus question for it
    const char* enabledEvent;
    const char* disabledEvent;
    const char* statusHandler;
    const char* toggleHandler;
    const char* inWords;  // for a controller's user
};

const ToggleNames& namesOf(int toggle) {
    static const ToggleNames kNames[] = {
        {"toggleVoiceChanger", "enableVoiceChanger", "isVoiceChangerEnabled", "voiceChangerEnabledEvent",
         "voiceChangerDisabledEvent", "getVoiceChangerStatus", "toggleVoiceChanger", "the voice changer"},
        {"toggleHearMyVoice", "setHearMyself", "getHearMyself", "hearMySelfEnabledEvent", "hearMySelfDisabledEvent",
         "getHearMyselfStatus", "toggleHearMyVoice", "hear myself"},
        {"toggleBackground", "enableBackgroundSounds", "areBackgroundSoundsEnabled", "backgroundEffectsEnabledEvent",
         "backgroundEffectsDisabledEvent", "getBackgroundEffectStatus", "toggleBackground", "the background sounds"},
        {"toggleMuteMic", "EnableMuteMic", "IsMuteMicEnabled", "muteMicrophoneEnabledEvent",
         "muteMicrophoneDisabledEvent", "getMuteMicStatus", "toggleMuteMic", "the microphone mute"},
    };
    return kNames[toggle];
}

// How many toggle requests may wait for the agent to tell the state they asked for.
constexpr std::size_t kMaxPendingToggles = 64;

json toggleEvent(const char* eventName, const std::string& id) {
    return {{"action", eventName}, {"actionObject", nullptr}, {"actionType", eventName}, {"id", id}, {"payload", nullptr}};
}

// {"type": <type>}, the agent's question for one state; every mute status request sends one.
json stateQuery(const char* type) {
    json query = json::object();
    query["type"] = type;
    return query;
}

}  // namespace

std::optional<bool>& ControlApiDataRequester::status(Toggle toggle) {
    switch (toggle) {
    case Toggle::VoiceChanger: return voiceChangerStatus_;
    case Toggle::HearMyself: return hearMyselfStatus_;
    case Toggle::Background: return backgroundEffectStatus_;
    case Toggle::MuteMic: break;
    }
    return muteMicStatus_;
}

const std::optional<bool>& ControlApiDataRequester::status(Toggle toggle) const {
    return const_cast<ControlApiDataRequester*>(this)->status(toggle);
}

nlohmann::json ControlApiDataRequester::statusMessage(Toggle toggle, const std::string& id) const {
    const auto& names = namesOf(static_cast<int>(toggle));
    const auto& known = status(toggle);
    if (!known)
        spdlog::info("ControlApiDataRequester::{}() the current status is unknown.  Using the default value FALSE",
                     names.statusHandler);
    // Filled member by member: nlohmann's nested initializer lists cost three times as much, and every status
    // query builds one of these.
    json message = json::object();
    message["actionID"] = id;
    message["actionId"] = id;
    message["actionObject"]["value"] = known.value_or(false);
    message["actionType"] = names.name;
    message["appVersion"] = kAppVersion;
    return message;
}

void ControlApiDataRequester::requestStatuses(nlohmann::json) {
    send(stateQuery("getHearMyself"));
    send(stateQuery("isVoiceChangerEnabled"));
    send(stateQuery("areBackgroundSoundsEnabled"));
}

// Without a front end nobody asks for the catalogue, whose answer makes requestStatuses ask: the states are
// asked for as the control API starts and whenever the audio agent (again) joins the bus.
void ControlApiDataRequester::requestAllStatuses() {
    for (const auto toggle : {Toggle::HearMyself, Toggle::VoiceChanger, Toggle::Background, Toggle::MuteMic})
        send(stateQuery(namesOf(static_cast<int>(toggle)).query));
}

void ControlApiDataRequester::onAgentsStarted(QStringList names) {
    if (names.contains(QStringLiteral("AudioAgent")))
        requestAllStatuses();
}

void ControlApiDataRequester::storeStatus(Toggle toggle, bool enabled) {
    status(toggle) = enabled;
    push(statusMessage(toggle, newEventId()));
    confirmToggles(toggle, enabled);
}

void ControlApiDataRequester::confirmToggles(Toggle toggle, bool enabled) {
    const auto& names = namesOf(static_cast<int>(toggle));
    auto& pending = pendingToggles_[static_cast<std::size_t>(toggle)];
    for (auto request = pending.begin(); request != pending.end();) {
        if (request->target == enabled) {
            push(toggleEvent(enabled ? names.enabledEvent : names.disabledEvent, request->id));
            request = pending.erase(request);
        } else {
            ++request;
        }
    }
}

void ControlApiDataRequester::onHearMyselfStatus(bool enabled) { storeStatus(Toggle::HearMyself, enabled); }

void ControlApiDataRequester::onVoiceChangerStatus(bool enabled) { storeStatus(Toggle::VoiceChanger, enabled); }

void ControlApiDataRequester::onBackgroundSoundsStateChanged(bool isEnabled) {
    storeStatus(Toggle::Background, isEnabled);
}

void ControlApiDataRequester::onBackgroundEffectStatus(nlohmann::json payload) {
    bool enabled = false;
    try {
        enabled = payload.at("object").at("enabled").get<bool>();
    } catch (const json::exception& error) {
        spdlog::error("ControlApiDataRequester::onBackgroundEffectStatus() - Parsing has failed: {} message[{}].",
                      error.what(), redactedForLog(payload));
        return;
    }
    storeStatus(Toggle::Background, enabled);
}

void ControlApiDataRequester::onMuteMicStatusChanged(bool isEnabled) {
    spdlog::debug("ControlApiDataRequester::onMuteMicStatusChanged() MuteMic is {}", isEnabled ? "ENABLED" : "DISABLED");
    storeStatus(Toggle::MuteMic, isEnabled);
}

nlohmann::json ControlApiDataRequester::pushStatus(Toggle toggle, const MessageData& messageData) {
    auto message = statusMessage(toggle, readRequest(messageData.payload).id);
    push(message);
    return message;
}

std::optional<nlohmann::json> ControlApiDataRequester::getVoiceChangerStatus(const MessageData& messageData) {
    return pushStatus(Toggle::VoiceChanger, messageData);
}

std::optional<nlohmann::json> ControlApiDataRequester::getHearMyselfStatus(const MessageData& messageData) {
    return pushStatus(Toggle::HearMyself, messageData);
}

std::optional<nlohmann::json> ControlApiDataRequester::getBackgroundEffectStatus(const MessageData& messageData) {
    return pushStatus(Toggle::Background, messageData);
}

std::optional<nlohmann::json> ControlApiDataRequester::getMuteMicStatus(const MessageData& messageData) {
    auto message = statusMessage(Toggle::MuteMic, readRequest(messageData.payload).id);
    messageData.sender->sendClientResponse(message);
    send(stateQuery("IsMuteMicEnabled"));
    return message;
}

std::optional<nlohmann::json> ControlApiDataRequester::toggle(Toggle toggle, const MessageData& messageData,
                                                              std::optional<bool> target) {
    const auto request = readRequest(messageData.payload);
    const auto& names = namesOf(static_cast<int>(toggle));
    if (!target) {
        const auto& known = status(toggle);
        if (!known)
            spdlog::info("ControlApiDataRequester::{}() the current status is unknown.  Using the default value FALSE",
                         names.toggleHandler);
        target = known ? !*known : false;
    }
    // A controller hears that the state changed only once the agent tells it did: a mute that did not happen
    // must not show as muted.
    auto& pending = pendingToggles_[static_cast<std::size_t>(toggle)];
    if (pending.size() >= kMaxPendingToggles)
        refuseToggle(toggle, pending.front().serial);
    const auto serial = ++toggleSerial_;
    pending.push_back({request.id, *target, serial});
    QTimer::singleShot(environment_.toggleConfirmationWait, this,
                       [this, toggle, serial] { refuseToggle(toggle, serial); });
    send({{"type", names.command}, {"object", {{"enabled", *target}}}});
    return std::nullopt;
}

// The request's answer when the agent has not told the state it asked for in time: the state still in effect,
// and why. A later report of the agent confirms no request that was answered so.
void ControlApiDataRequester::refuseToggle(Toggle toggle, std::uint64_t serial) {
    auto& pending = pendingToggles_[static_cast<std::size_t>(toggle)];
    const auto request =
        std::find_if(pending.begin(), pending.end(), [&](const PendingToggle& p) { return p.serial == serial; });
    if (request == pending.end())
        return;
    const std::string id = request->id;
    pending.erase(request);
    const auto& names = namesOf(static_cast<int>(toggle));
    const auto waited = std::chrono::duration<double>(environment_.toggleConfirmationWait).count();
    spdlog::warn("ControlApiDataRequester::{}() the audio agent did not confirm request [{}] within {} s",
                 names.toggleHandler, id, waited);
    json answer = statusMessage(toggle, id);
    answer["actionObject"]["toggled"] = false;
    answer["actionObject"]["error"] = fmt::format(
        "The audio agent did not switch {} within {} s: the toggle did not happen. Check that Kestrane "
        "is running, then try again.",
        names.inWords, waited);
    push(std::move(answer));
}

std::optional<nlohmann::json> ControlApiDataRequester::toggleVoiceChanger(const MessageData& messageData) {
    return toggle(Toggle::VoiceChanger, messageData, std::nullopt);
}

std::optional<nlohmann::json> ControlApiDataRequester::toggleHearMyVoice(const MessageData& messageData) {
    return toggle(Toggle::HearMyself, messageData, std::nullopt);
}

std::optional<nlohmann::json> ControlApiDataRequester::toggleBackground(const MessageData& messageData) {
    return toggle(Toggle::Background, messageData, std::nullopt);
}

std::optional<nlohmann::json> ControlApiDataRequester::toggleMuteMic(const MessageData& messageData) {
    const auto& payload = messageData.payload.at("payload");
    const json toggleMute = payload.value("toggleMute", json());
    return toggle(Toggle::MuteMic, messageData,
                  toggleMute.is_null() ? std::nullopt : std::optional<bool>(toggleMute.get<bool>()));
}

}  // namespace kestrane::ws::control_api
