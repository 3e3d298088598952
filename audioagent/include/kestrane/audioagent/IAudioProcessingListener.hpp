#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kestrane::audioagent {

// What the processing engine reports to the agent (which publishes it on the bus). The forwarded metrics
// are the JSON value the request carried.
class IAudioProcessingListener {
public:
    virtual ~IAudioProcessingListener() = default;

    // Control thread that loaded the voice.
    virtual void onVoiceSelected(const std::string& voiceId, const nlohmann::json& metrics) = 0;
    // Control thread that set the parameter.
    virtual void onVoiceParameterModified(const std::string& voiceId, const std::string& name, float oldValue,
                                          float newValue, const nlohmann::json& metrics) = 0;
    // The engine-update thread. `state` is the soundboard's play state (kestrane::soundboard::SoundPlayState).
    virtual void onSoundStateChanged(const std::string& soundId, std::int32_t state, const nlohmann::json& metrics) = 0;
};

}  // namespace kestrane::audioagent
