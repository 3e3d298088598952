#include "kestrane/audioagent/service/EngineSwitchMessageHandlers.hpp"

#include "kestrane/audioagent/AudioProcessingEngine.hpp"

#include <array>

namespace kestrane::audioagent {

namespace bus = agents::bus;

namespace {

struct SwitchMessages {
    EngineSwitch which;
    const char* query;
    const char* command;
};

constexpr std::array<SwitchMessages, 4> kSwitchMessages{{
    {EngineSwitch::voiceChanger, "isVoiceChangerEnabled", "enableVoiceChanger"},
    {EngineSwitch::hearMyself, "getHearMyself", "setHearMyself"},
    {EngineSwitch::backgroundSounds, "areBackgroundSoundsEnabled", "enableBackgroundSounds"},
    {EngineSwitch::muteMic, "IsMuteMicEnabled", "EnableMuteMic"},
}};

}  // namespace

std::optional<bus::Message> EngineSwitchQueryHandler::body(const AgentMessage& request) {
    return makeReplyWithObject(request, {{"enabled", valueOrThrow(switches_.state(which_))}});
}

std::optional<bus::Message> EngineSwitchCommandHandler::body(const AgentMessage& request) {
    const bool on = valueOrThrow(readRequiredBool(*request.object, "enabled"));
    valueOrThrow(switches_.set(which_, on));
    return makeReply(request);
}

void registerEngineSwitchHandlers(EngineSwitches& switches,
                                  const std::function<void(std::unique_ptr<bus::MessageHandlerBase>)>& add) {
    for (const auto& messages : kSwitchMessages) {
        add(std::make_unique<EngineSwitchQueryHandler>(messages.query, switches, messages.which));
        add(std::make_unique<EngineSwitchCommandHandler>(messages.command, switches, messages.which));
    }
}

std::optional<bus::Message> StopAllSoundsMessageHandler::body(const AgentMessage& request) {
    valueOrThrow(engine_.stopAllSounds());
    return makeReply(request);
}

std::optional<bus::Message> CloseAudioSessionsMessageHandler::body(const AgentMessage& request) {
    closeSessions_();
    return makeReply(request);
}

}  // namespace kestrane::audioagent
