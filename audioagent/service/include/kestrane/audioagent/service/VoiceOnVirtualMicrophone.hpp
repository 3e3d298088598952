#pragma once

#include "kestrane/audioagent/IAudioProcessingListener.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"

namespace kestrane::audioagent {

// Tells the virtual microphone once it carries a voice, so that a run taking over after a crash knows
// that the raw microphone must not reach the call while the voice comes back.
class VoiceOnVirtualMicrophone final : public IAudioProcessingListener {
public:
    explicit VoiceOnVirtualMicrophone(VirtualAudioDevice& device) : device_(device) {}

    void onVoiceSelected(const std::string&, const nlohmann::json&) override { device_.noteCarriesVoice(true); }
    void onVoiceParameterModified(const std::string&, const std::string&, float, float,
                                  const nlohmann::json&) override {}
    void onSoundStateChanged(const std::string&, std::int32_t, const nlohmann::json&) override {}

private:
    VirtualAudioDevice& device_;
};

}  // namespace kestrane::audioagent
