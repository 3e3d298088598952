#pragma once

#include "kestrane/audioagent/Error.hpp"
#include "kestrane/audioagent/IAudioProcessingListener.hpp"
#include "kestrane/audioagent/PlaySoundSettings.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/sdk/Kstr.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrane::core {
struct SoundStatusRecord;
}

namespace kestrane::audioagent {

// Plays sounds in the engine and keeps the sounds that are active (played and not yet stopped), so that
// a new request for an active sound applies its reproduction mode instead of starting a second copy.
// The engine reports play states through one process-wide callback: one controller at a time may live.
class SoundboardController {
public:
    SoundboardController();
    ~SoundboardController();  // clears the engine's callback

    SoundboardController(const SoundboardController&) = delete;
    SoundboardController& operator=(const SoundboardController&) = delete;

    void setListener(IAudioProcessingListener* listener);

    Result<void> play(const PlaySoundSettings& settings, const nlohmann::json& metrics);
    // Every instance of an active sound (its overlapped copies too), otherwise the id itself.
    Result<void> setVolume(const std::string& id, float volume);
    // Every instance of every active sound; each reports its end as a sound stopped on request does.
    Result<void> stopAll();

private:
    struct ActiveSound {
        ReproductionMode mode = ReproductionMode::playStop;
        PlaySoundSettings settings;
        nlohmann::json metrics;
        std::vector<std::string> instances;  // engine ids still playing, the sound's own first
        std::uint32_t overlapCount = 0;
        bool paused = false;
        bool fadingOut = false;
    };

    static void receivePlayState(const KstrSoundStatus* status);
    void onPlayState(const std::string& instanceId, std::int32_t state);

    Result<void> applyMode(const std::string& id, const ActiveSound& sound, const PlaySoundSettings& settings,
                           const nlohmann::json& metrics);
    Result<void> startInstance(const std::string& engineId, const PlaySoundSettings& settings);
    Result<void> stopInstance(const std::string& engineId);
    // Stops and plays again; a sound that ended by itself while its end was not yet reported just plays.
    Result<void> restartInstance(const std::string& engineId, const PlaySoundSettings& settings);
    // Stops a playing sound; plays one again that ended by itself while its end was not yet reported.
    Result<void> stopOrReplay(const std::string& engineId, const PlaySoundSettings& settings);
    // Pauses a playing sound and resumes a paused one, or plays one again that has ended meanwhile.
    Result<void> togglePause(const std::string& id, const ActiveSound& sound);
    // Registers the instance, then has the engine play it: the engine reports its first states (and a short
    // sound's end) as soon as its audio thread has started it, which may be before the start returns.
    Result<void> startRegistered(const std::string& id, const std::string& engineId, const PlaySoundSettings& settings,
                                 const nlohmann::json& metrics);
    void registerInstance(const std::string& id, const std::string& engineId, const PlaySoundSettings& settings,
                          const nlohmann::json& metrics);
    void unregisterInstance(const std::string& id, const std::string& engineId);

    static std::atomic<SoundboardController*> current_;

    // Serialises the requests; held across engine calls. The state lock below is never held across one,
    // so the engine's callbacks (which take only the state lock) cannot wait on a request.
    std::mutex requestMutex_;
    std::mutex stateMutex_;
    std::map<std::string, ActiveSound> active_;
    std::map<std::string, std::string> ownerOfInstance_;
    // Stop reports still to come for instances that were stopped and played again under the same id:
    // they end the old playback, not the sound.
    std::map<std::string, int> staleStops_;
    // Held while the listener is told of a play state: a listener removed is not called any more once
    // setListener returns, so the agent can take down what it publishes through.
    std::mutex listenerMutex_;
    IAudioProcessingListener* listener_ = nullptr;
};

}  // namespace kestrane::audioagent
