#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/services/websocket/AppVersion.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QTimer>

#include <algorithm>
#include <utility>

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

// How many toggle requests per state are remembered until the agent answers their commands.
constexpr std::size_t kMaxPendingToggles = 64;

std::optional<int> toggleCommanded(const std::string& command) {
    for (int toggle = 0; toggle < 4; ++toggle) {
        if (command == namesOf(toggle).command)
            return toggle;
    }
    return std::nullopt;
}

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
// asked for as the control API starts, once the desktop has joined the bus, and whenever an audio agent joins
// it (a restarted one starts from its own defaults).
void ControlApiDataRequester::requestAllStatuses() {
    for (const auto toggle : {Toggle::HearMyself, Toggle::VoiceChanger, Toggle::Background, Toggle::MuteMic})
        send(stateQuery(namesOf(static_cast<int>(toggle)).query));
}

// Controllers hear of a state when it changes: the agent tells its states again and again (every query, every
// switch command, whoever sent it).
void ControlApiDataRequester::storeStatus(Toggle toggle, bool enabled) {
    if (std::exchange(status(toggle), enabled) == enabled)
        return;
    push(statusMessage(toggle, newEventId()));
}

// The agent answers each switch command by its id once the engine has the state, or with an error: only the
// request whose command it carried out is confirmed.
void ControlApiDataRequester::onSwitchCommandAnswered(nlohmann::json reply) {
    const auto toggle = toggleCommanded(reply.value("type", std::string()));
    const auto commandId = reply.find("id");
    if (!toggle || commandId == reply.end() || !commandId->is_string())
        return;
    auto& pending = pendingToggles_[static_cast<std::size_t>(*toggle)];
    const auto request = std::find_if(pending.begin(), pending.end(),
                                      [&](const PendingToggle& p) { return p.commandId == *commandId; });
    if (request == pending.end())
        return;
    const PendingToggle answered = *request;
    pending.erase(request);
    const auto& names = namesOf(*toggle);
    const auto error = reply.find("error");
    if (error == reply.end() || error->is_null()) {
        push(toggleEvent(answered.target ? names.enabledEvent : names.disabledEvent, answered.id));
        return;
    }
    spdlog::warn("ControlApiDataRequester::{}() the audio agent refused request [{}]: {}", names.toggleHandler,
                 answered.id, kestrane::json::logExcerpt(error->dump(-1, ' ', false, json::error_handler_t::replace)));
    pushUnconfirmed(static_cast<Toggle>(*toggle), answered.id,
                    fmt::format("The audio agent refused to switch {}: the toggle did not happen. Try again; if it "
                                "keeps happening, restart Kestrane.",
                                names.inWords));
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
    // A controller hears that the toggle happened only once the agent answers its command: a mute that did not
    // happen must not show as muted. The command's own id tells its answer from those to other senders.
    auto& pending = pendingToggles_[static_cast<std::size_t>(toggle)];
    if (pending.size() >= kMaxPendingToggles) {
        if (!pending.front().told)
            tellUnconfirmed(toggle, pending.front().commandId);
        pending.pop_front();
    }
    const std::string commandId = newEventId();
    pending.push_back({request.id, *target, commandId});
    QTimer::singleShot(environment_.toggleConfirmationWait, this,
                       [this, toggle, commandId] { tellUnconfirmed(toggle, commandId); });
    send({{"id", commandId}, {"type", names.command}, {"object", {{"enabled", *target}}}});
    return std::nullopt;
}

// The agent has not answered the command in time: it may be stopped or busy and still carry it out later, so
// the controller hears that it is not confirmed, with the state in effect; the toggle event follows if the
// agent does answer, and the new state whenever it changes.
void ControlApiDataRequester::tellUnconfirmed(Toggle toggle, const std::string& commandId) {
    auto& pending = pendingToggles_[static_cast<std::size_t>(toggle)];
    const auto request = std::find_if(pending.begin(), pending.end(),
                                      [&](const PendingToggle& p) { return p.commandId == commandId; });
    if (request == pending.end() || std::exchange(request->told, true))
        return;
    const auto& names = namesOf(static_cast<int>(toggle));
    const auto waited = std::chrono::duration<double>(environment_.toggleConfirmationWait).count();
    spdlog::warn("ControlApiDataRequester::{}() the audio agent has not confirmed request [{}] within {} s",
                 names.toggleHandler, request->id, waited);
    pushUnconfirmed(toggle, request->id,
                    fmt::format("The audio agent has not confirmed within {} s that it switched {}: the toggle may "
                                "still happen. The state is sent again when it changes.",
                                waited, names.inWords));
}

// The request's answer while its toggle is not confirmed: the state in effect, and why.
void ControlApiDataRequester::pushUnconfirmed(Toggle toggle, const std::string& requestId, std::string why) {
    json answer = statusMessage(toggle, requestId);
    answer["actionObject"]["confirmed"] = false;
    answer["actionObject"]["message"] = std::move(why);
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
