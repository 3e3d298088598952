// What the bus service does with every message its reactor receives (reactor thread): signals for the
// desktop services, the agents' errors for the user, the content refresh after changes, and everything
// the desktop did not send itself for the front end.
#include "RoutingGuard.hpp"
#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/SignedErrorCode.hpp"
#include "kestrane/rendeval/Rendeval.hpp"
#include "kestrane/services/errors/CaptureCustomMessage.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/kit/BusService.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <set>
#include <utility>

namespace kestrane {

namespace bus = agents::bus;
using bus::memberOrNull;

namespace {

// Successful responses of these types change the user's content.
bool isResourceChangingResponse(const nlohmann::json& payload) {
    // Built on the first call and kept. The match is exact and case-sensitive, and the names mix
    // both styles, so a new type must be entered just as it appears on the bus.
    static const std::set<std::string, std::less<>> types{
        "createCustomCollection", "removeCustomCollection",      "UpdateCustomCollection", "removeResourceFromCollection",
        "addResourceToCollection", "AddCommunitySoundToCollection", "CreateCustomVoice",     "RemoveCustomVoice",
        "UpdateCustomVoice",      "addNewUserSound",             "DeleteCustomSound",      "UpdateCustomSound",
        "AddCommunitySoundToFavorite", "saveFavorite",           "deleteFavorite"};
    return types.contains(memberOrNull(payload, "type").get<std::string>()) &&
           !(payload.is_object() && payload.contains("error"));
}

// The four commands that AudioAgentMemory can replay. Their answers are passed on through
// switchCommandAnswered.
bool isSwitchCommand(std::string_view type) {
    return type == "enableVoiceChanger" || type == "setHearMyself" || type == "enableBackgroundSounds" ||
           type == "EnableMuteMic";
}

// null, {} and [] are empty.
bool isEmpty(const nlohmann::json& value) { return value.empty(); }

// get<bool> throws when "enabled" is no boolean. The exception leaves routeBusMessage before the
// bridge is reached, so such a message does not get to the front end.
bool enabled(const nlohmann::json& payload) {
    return memberOrNull(memberOrNull(payload, "object"), "enabled").get<bool>();
}

bool is(std::uint32_t channel, bus::Channel expected) { return channel == bus::toNumber(expected); }

// "content_agent" -> "Content", "audio_agent_x" -> "Audio x"; "AudioAgent" stays.
std::string serviceName(std::string name) {
    // Removes the 6 characters of "_agent" wherever they stand: "audio_agent_x" becomes "audio_x",
    // then "audio x", then "Audio x".
    if (const auto agent = name.find("_agent"); agent != std::string::npos)
        name.erase(agent, 6);
    // Only the first underscore left is replaced, so "a_b_c" ends as "A b_c".
    if (const auto underscore = name.find('_'); underscore != std::string::npos)
        name[underscore] = ' ';
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

}  // namespace

// Runs on the reactor thread for each message received. The error code is rewritten first, in the
// message itself, so the memory, the controller and the routing all work on the changed payload.
void BusService::onBusMessage(bus::Message message) {
    bus::readErrorCodeAsSigned(message.payload);
    except::reportUnhandledException("BusService::onBusMessage", [&] {
        // The remembered commands are sent before audioAgentReachable is emitted, so that whatever
        // its listeners ask for follows the restored voice and switches. An empty list sends
        // nothing but still announces the agent.
        if (auto again = agentMemory_.observe(message)) {
            if (!again->empty())
                spdlog::info("The audio agent joined again: giving it the voice and the switches it had");
            for (auto& command : *again)
                sendBusMessage(command);
            emit audioAgentReachable();
        }
        // The controller only completes the handshake.
        if (is(message.header.channel, bus::Channel::Init) && bus::textMember(message.payload, "type") == "InitAck")
            controller_->onMessage(message);
    });
    guardRouting("Reactor onReactorMessage", message.payload, [&] { routeBusMessage(message); });
}

// Passes one message through a fixed series of steps; most of them do not exclude each other, so
// one message can raise several signals and still be forwarded. The two early returns only keep
// messages from the later steps. An exception from a step skips all steps after it.
void BusService::routeBusMessage(const bus::Message& message) {
    const auto& payload = message.payload;
    const auto channel = message.header.channel;
    onInitializedAgents(message);
    const auto type = memberOrNull(payload, "type").get<std::string>();
    // The services hear the commands too, the desktop's own and the front end's included.
    if (is(channel, bus::Channel::Events) || is(channel, bus::Channel::Commands) || is(channel, bus::Channel::Errors))
        emit newInternallyManagedMessageReceived(type, payload);
    const auto sourceType = memberOrNull(payload, "sourceType").get<std::string>();
    // Messages the desktop sent itself stop here, recognised by the source type sendBusMessage
    // writes into them. The services have heard them above; without this return the front end
    // would get them as well.
    if (sourceType == "UI")
        return;
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("🦀 ! Reactor received from {}: {} - {}", sourceType, type, indentedJson(payload));
    // No return follows: the error is also handled by its channel below and forwarded to the front
    // end.
    if (type == "error" || type == "networkError")
        processError(payload);
    if (is(channel, bus::Channel::Responses))
        processResponse(message);
    if (is(channel, bus::Channel::Events))
        processEvent(payload);
    const auto& object = memberOrNull(payload, "object");
    // The channel is not checked; the test for an empty object is what keeps out a request without
    // arguments and an answer without devices.
    if (type == "getAudioDevices" && !isEmpty(object)) {
        // std::exchange returns the old value, so only the first device list is logged in full;
        // later ones are just emitted.
        if (!std::exchange(devicesLogged_, true))
            spdlog::info("System Audio Devices:\n{}", indentedJson(object));
        emit audioDevicesReceived(memberOrNull(object, "devices"));
    }
    // The failed counterpart of the block above. It is limited to the audio agent's own responses,
    // so an error from another source does not count as missing devices.
    if (type == "getAudioDevices" && is(channel, bus::Channel::Responses) && sourceType == "AudioAgent" &&
        payload.contains("error")) {
        const auto& error = memberOrNull(payload, "error");
        const auto& description = memberOrNull(error, "description");
        // Without a textual description the whole error is passed on as JSON text, so the receiver
        // still gets something to show.
        emit audioDevicesUnavailable(
            QString::fromStdString(description.is_string() ? description.get<std::string>() : error.dump()));
    }
    if (type == "NewFileImported" && !(payload.is_object() && payload.contains("error")) && !isEmpty(object))
        emit uploadCustomSound(object);
    // The flag has to be in the message's own object. By now the signals for the services have
    // been emitted, so only the forwarding is skipped. forceGetAllResources puts this flag into
    // its request.
    if (object.is_object() && object.contains("skipFrontendNotification") &&
        object.at("skipFrontendNotification").get<bool>()) {
        if (spdlog::should_log(spdlog::level::debug))
            spdlog::debug("Skipped forwarding to Rendeval {}: {}", memberOrNull(payload, "type").dump(),
                          indentedJson(payload));
        return;
    }
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("Sent to Rendeval: {} {}", memberOrNull(payload, "type").dump(), indentedJson(payload));
    // Only the payload crosses the bridge; the header with the channel and the source id stays
    // behind.
    bridge_->sendMessage(rendeval::MessageKind::BusMessage, payload);
}

// Every GetInitializedAgents answer on the bus, whoever asked, tells which agents are up.
void BusService::onInitializedAgents(const bus::Message& message) {
    if (!is(message.header.channel, bus::Channel::Responses) ||
        bus::textMember(message.payload, "type") != "GetInitializedAgents")
        return;
    QStringList names;
    // Iterating over a null value runs zero times, so an answer without "object" ends in an empty
    // list, which is still emitted.
    for (const auto& element : memberOrNull(message.payload, "object"))
        names.push_back(QString::fromStdString(memberOrNull(element, "sourceType").get<std::string>()));
    emit onProcessStarted(names);
}

// Logs the error's object and builds the sentence for the user. A source type "content_agent"
// gives "its Content Service", while "AudioAgent" is inserted unchanged.
void BusService::processError(const nlohmann::json& payload) {
    const auto name = serviceName(memberOrNull(payload, "sourceType").get<std::string>());
    spdlog::error("Error in service {}: {}", name, indentedJson(memberOrNull(payload, "object")));
    emit networkError(QString::fromStdString(
        fmt::format("Kestrane can’t connect with its {} Service. Please check your Internet connection and try again.",
                    name)));
}

// Handles responses from others; the desktop's own have been turned away in routeBusMessage. The
// chain takes the first matching type, and an unknown type does nothing here.
void BusService::processResponse(const bus::Message& message) {
    // Comes first and for each response, because the token provider decides itself whether a
    // message concerns it.
    learnCredentials(message);
    const auto& payload = message.payload;
    const auto type = memberOrNull(payload, "type").get<std::string>();
    if (type == "GetAllResources") {
        emit notifyGetAllResourcesResponse(payload);
    } else if (type == "getVoiceParameters") {
        emit notifyGetCurrentVoiceParametersResponse(payload);
    } else if (type == "getHearMyself") {
        emit notifyHearMyselfStatus(enabled(payload));
    } else if (type == "isVoiceChangerEnabled") {
        emit notifyVoiceChangerStatus(enabled(payload));
    } else if (type == "areBackgroundSoundsEnabled") {
        // Unlike the other status answers, this one is passed on as the whole payload, so the
        // receiver reads "enabled" itself.
        emit notifyBackgroundEffectStatus(payload);
    } else if (type == "IsMuteMicEnabled") {
        emit notifyIsMicMutedStatus(enabled(payload));
    } else if (isSwitchCommand(type)) {
        // Failed answers arrive here too: the payload goes out whole, with any "error" member in
        // it.
        emit switchCommandAnswered(payload);
    } else if (isResourceChangingResponse(payload)) {
        spdlog::debug("[BusService::processResponse] Resources update detected");
        // This cannot feed itself: the answer to the refresh has the type GetAllResources, which
        // the first branch takes and which is not among the resource-changing types.
        forceGetAllResources();
    }
}

// Turns state changes told by the agents into signals. Types not listed pass without effect here
// and are still forwarded by routeBusMessage.
void BusService::processEvent(const nlohmann::json& payload) {
    const auto type = memberOrNull(payload, "type").get<std::string>();
    const auto& object = memberOrNull(payload, "object");
    if (type == "voiceSelected") {
        emit notifyVoiceSelected(payload);
    } else if (type == "voiceChangerStateChanged") {
        // An event without content is dropped, since enabled() would throw on it.
        if (!isEmpty(object))
            emit voiceChangerStateChanged(enabled(payload));
    } else if (type == "hearMyselfStateChanged") {
        if (!isEmpty(object))
            emit hearMyselfStateChanged(enabled(payload));
    } else if (type == "AssetAvailable") {
        emit notifyAssetAvailable(payload);
    } else if (type == "backgroundSoundsStateChanged") {
        emit notifyBackgroundSoundsStateChanged(enabled(payload));
    } else if (type == "ResourceRemoved") {
        // The removal is announced before the refresh is requested, so listeners learn which
        // resource went before the new content can arrive.
        emit customResourceRemoved(memberOrNull(object, "resourceId").get<std::string>());
        spdlog::debug("[BusService::processEvent] Resources update detected");
        forceGetAllResources();
    } else if (type == "MuteMicStateChanged") {
        // Uses the same signal as the answer to IsMuteMicEnabled, so listeners cannot tell a
        // change from a queried state.
        emit notifyIsMicMutedStatus(enabled(payload));
    }
}

// The content agent's answer reaches the services, not the front end, which asked for nothing.
void BusService::forceGetAllResources() {
    spdlog::debug("Forcing GetAllResources call");
    sendMessage({{"object", {{"skipFrontendNotification", true}}}, {"type", "GetAllResources"}},
                bus::toNumber(bus::Channel::Commands));
}

// Rethrows the stored exception, the only way to get at its text. One that is not derived from
// std::exception keeps the default description. The pointer must not be null, as
// std::rethrow_exception requires.
void BusService::onReactorError(std::exception_ptr error) {
    std::string description = "an unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        description = exception.what();
    } catch (...) {
    }
    const auto text = fmt::format("[Reactor] Exception in BusService: {}", description);
    spdlog::error("{}", text);
    except::captureCustomMessage(text);
}

}  // namespace kestrane
