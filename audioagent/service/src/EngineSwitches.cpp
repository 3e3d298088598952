#include "kestrane/audioagent/service/EngineSwitches.hpp"

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/AudioDeviceSettings.hpp"
#include "kestrane/audioagent/service/AudioSessionMetricsTracker.hpp"
#include "kestrane/audioagent/service/EventMessagesNotifier.hpp"
#include "kestrane/audioagent/service/TaggedLog.hpp"

namespace kestrane::audioagent {

using nlohmann::json;

namespace {

constexpr std::string_view kSwitchesTag = "EngineSwitches";

}  // namespace

std::string_view EngineSwitches::eventType(EngineSwitch which) {
    switch (which) {
        case EngineSwitch::voiceChanger: return "voiceChangerStateChanged";
        case EngineSwitch::hearMyself: return "hearMyselfStateChanged";
        case EngineSwitch::backgroundSounds: return "backgroundSoundsStateChanged";
        case EngineSwitch::muteMic: break;
    }
    return "MuteMicStateChanged";
}

Result<bool> EngineSwitches::state(EngineSwitch which) {
    switch (which) {
        case EngineSwitch::voiceChanger: return parts_.processing.isVoiceChangerEnabled();
        case EngineSwitch::hearMyself: return parts_.devices.hearMyself.load();
        case EngineSwitch::backgroundSounds: return parts_.processing.areBackgroundSoundsEnabled();
        case EngineSwitch::muteMic: break;
    }
    return parts_.processing.isMicMuted();
}

Result<void> EngineSwitches::apply(EngineSwitch which, bool on) {
    switch (which) {
        case EngineSwitch::voiceChanger: return parts_.processing.setVoiceChangerEnabled(on);
        case EngineSwitch::hearMyself:
            parts_.devices.hearMyself.store(on);
            logTagged(spdlog::level::info, kSwitchesTag, "Hear myself switched {}", on ? "on" : "off");
            return {};
        case EngineSwitch::backgroundSounds: return parts_.processing.setBackgroundSoundsEnabled(on);
        case EngineSwitch::muteMic: break;
    }
    return parts_.processing.setMicMuted(on);
}

Result<void> EngineSwitches::set(EngineSwitch which, bool on) {
    std::lock_guard lock(changing_);
    if (auto applied = apply(which, on); !applied)
        return applied;
    json object{{"enabled", on}};
    if (which == EngineSwitch::voiceChanger) {
        object["isVoiceChangerActive"] = on;
        object["isAudioSessionActive"] = parts_.audioSessionActive();
        object["voiceChangerActiveTime"] = parts_.metrics.setVoiceChanger(on);
    } else if (which == EngineSwitch::hearMyself) {
        object["isHearMyselfActive"] = on;
        object["isAudioSessionActive"] = parts_.audioSessionActive();
        object["hearMyselfActiveTime"] = parts_.metrics.setHearMyself(on);
    }
    parts_.notifier.publish(eventType(which), std::move(object));
    return {};
}

}  // namespace kestrane::audioagent
