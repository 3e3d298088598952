#pragma once

#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/audioagent/service/EngineSwitches.hpp"

#include <functional>

namespace kestrane::audioagent {

// A switch's query ("isVoiceChangerEnabled", "getHearMyself", "areBackgroundSoundsEnabled",
// "IsMuteMicEnabled"): answers {"enabled": state}.
class EngineSwitchQueryHandler final : public AgentMessageHandler {
public:
    EngineSwitchQueryHandler(std::string type, EngineSwitches& switches, EngineSwitch which)
        : AgentMessageHandler(std::move(type)), switches_(switches), which_(which) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    bool objectRequired() const override { return false; }

    EngineSwitches& switches_;
    const EngineSwitch which_;
};

// A switch's command ("enableVoiceChanger", "setHearMyself", "enableBackgroundSounds", "EnableMuteMic")
// with the object {"enabled": target}: answered once the engine has the state, after its event.
class EngineSwitchCommandHandler final : public AgentMessageHandler {
public:
    EngineSwitchCommandHandler(std::string type, EngineSwitches& switches, EngineSwitch which)
        : AgentMessageHandler(std::move(type)), switches_(switches), which_(which) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;

    EngineSwitches& switches_;
    const EngineSwitch which_;
};

// Registers the query and the command of every switch.
void registerEngineSwitchHandlers(EngineSwitches& switches,
                                  const std::function<void(std::unique_ptr<agents::bus::MessageHandlerBase>)>& add);

// "stopAllSounds": every soundboard sound stops.
class StopAllSoundsMessageHandler final : public AudioProcessingMessageHandler {
public:
    explicit StopAllSoundsMessageHandler(AudioProcessingEngine& engine)
        : AudioProcessingMessageHandler("stopAllSounds", engine) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    bool objectRequired() const override { return false; }
};

// "CloseAudioSessions", sent before the agent is shut down: the recording programs' sessions end now, so
// that their records go out while the desktop still listens.
class CloseAudioSessionsMessageHandler final : public AgentMessageHandler {
public:
    explicit CloseAudioSessionsMessageHandler(std::function<void()> closeSessions)
        : AgentMessageHandler("CloseAudioSessions"), closeSessions_(std::move(closeSessions)) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    bool objectRequired() const override { return false; }

    std::function<void()> closeSessions_;
};

}  // namespace kestrane::audioagent
