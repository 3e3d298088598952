/*
 * Turns one listener into many: each callback runs on the reporting thread and passes the same
 * references to one listener after another, so a slow one delays those behind it and the caller.
 */
#pragma once

#include "kestrane/audioagent/IAudioProcessingListener.hpp"

#include <vector>

namespace kestrane::audioagent {

// Hands what the processing engine reports to several listeners, in the order they were given.
class AudioProcessingListeners final : public IAudioProcessingListener {
public:
    // The pointers are not owned and are used unchecked: each must be non-null and outlive this
    // object. An empty list makes every report a no-op.
    explicit AudioProcessingListeners(std::vector<IAudioProcessingListener*> listeners)
        : listeners_(std::move(listeners)) {}

    void onVoiceSelected(const std::string& voiceId, const nlohmann::json& metrics) override {
        for (auto* listener : listeners_)
            listener->onVoiceSelected(voiceId, metrics);
    }
    void onVoiceParameterModified(const std::string& voiceId, const std::string& name, float oldValue, float newValue,
                                  const nlohmann::json& metrics) override {
        // An exception from one listener ends the loop, so those after it miss this change.
        for (auto* listener : listeners_)
            listener->onVoiceParameterModified(voiceId, name, oldValue, newValue, metrics);
    }
    void onSoundStateChanged(const std::string& soundId, std::int32_t state, const nlohmann::json& metrics) override {
        for (auto* listener : listeners_)
            listener->onSoundStateChanged(soundId, state, metrics);
    }

private:
    // Fixed at construction, so the callbacks walk it without a lock; listeners guard their own
    // state.
    const std::vector<IAudioProcessingListener*> listeners_;
};

}  // namespace kestrane::audioagent
