#pragma once

#include "kestrane/audioagent/EngineUpdateTask.hpp"
#include "kestrane/audioagent/Error.hpp"
#include "kestrane/audioagent/IAudioBlockProcessor.hpp"
#include "kestrane/audioagent/IAudioProcessingListener.hpp"
#include "kestrane/audioagent/PlaySoundSettings.hpp"
#include "kestrane/audioagent/SoundboardController.hpp"
#include "kestrane/json/Json.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::audioagent {

enum class VolumeGainType : std::int32_t { input = 0, monitor = 1, streaming = 2, voiceChanger = 3 };

struct AiNodeXruns {
    std::vector<std::uint64_t> overruns;
    std::vector<std::uint64_t> dropouts;
};

// The agent's hold on the engine: it initialises the engine for its lifetime, runs the engine-update
// task, plays sounds through its soundboard controller, and is the block processor the streams call. The
// engine is process-wide: one processing engine at a time may live.
class AudioProcessingEngine : public IAudioBlockProcessor {
public:
    using VoiceParameterList = std::vector<std::pair<std::string, float>>;

    // Throws std::runtime_error when the engine cannot be initialised (another one is alive).
    explicit AudioProcessingEngine(std::chrono::milliseconds updatePeriod = EngineUpdateTask::defaultPeriod);
    ~AudioProcessingEngine() override;

    AudioProcessingEngine(const AudioProcessingEngine&) = delete;
    AudioProcessingEngine& operator=(const AudioProcessingEngine&) = delete;

    // Set before requests arrive; the listener outlives the engine.
    void setListener(IAudioProcessingListener* listener);

    Result<void> playSound(const PlaySoundSettings& settings, const nlohmann::json& metrics);
    Result<void> setSoundVolume(const std::string& id, float volume);

    // The assets folder; it must exist ("Path doesn't exist"), and becomes the engine's content and temporary
    // path too.
    Result<void> setContentPath(const std::filesystem::path& path);
    std::filesystem::path contentPath() const;

    Result<void> loadVoice(const std::string& voiceId, const std::string& assetId, const std::string& description,
                           const std::string& key, const std::optional<VoiceParameterList>& parameters,
                           const nlohmann::json& metrics);
    Result<std::string> getCurrentVoice();
    Result<nlohmann::json> getVoiceParameters();
    Result<void> setVoiceParameter(const std::string& name, float value, const nlohmann::json& metrics);

    Result<float> getVolumeGain(VolumeGainType type);
    Result<void> setVolumeGain(VolumeGainType type, float value);

    Result<AiNodeXruns> getAiNodeXruns();
    // Until a voice loads, the microphone is processed as silence (sounds still play): the run before this
    // one ended with a voice on the virtual microphone, and the raw microphone must not reach the call
    // while the voice comes back.
    void holdMicrophoneUntilVoice();
    // While a chosen voice waits (for the content agent, its download or the assets folder) and no voice has
    // loaded yet, the microphone is processed as silence as well: the user chose not to be heard as they
    // are. A chosen voice that fails to load leaves it so: the call keeps the voice it had, or silence
    // where it had none, never the raw microphone. Every hold ends when a voice loads, or when the voice
    // changer is switched off ("No voice": the user chose to be heard as they are).
    void holdMicrophoneWhileVoiceWaits();
    void holdMicrophoneAfterFailedVoice();

    // The voice changer is on while the engine does not bypass the voice.
    Result<bool> isVoiceChangerEnabled();
    Result<void> setVoiceChangerEnabled(bool enabled);
    // The microphone muted: the voice is silent, soundboard sounds still play.
    Result<bool> isMicMuted();
    Result<void> setMicMuted(bool muted);
    // Background sounds: the sounds a voice plays beneath itself (its sound-file, sampler and playlist
    // nodes); off, they play on unheard. The soundboard is not one of them. Only this agent sets the
    // engine's switch, so the last state set is kept here.
    bool areBackgroundSoundsEnabled() const { return backgroundSounds_.load(); }
    Result<void> setBackgroundSoundsEnabled(bool enabled);
    Result<void> stopAllSounds();

    // IAudioBlockProcessor: one or two channels (any other count is refused with the engine's
    // invalid-argument code).
    int setSampleRate(std::uint32_t sampleRate) override;
    int process(float* const* channels, std::size_t channelCount, std::size_t frames) override;
    int readStreamingOutput(const float* const* processed, float* const* output, std::size_t channelCount,
                            std::size_t frames) override;
    int readMonitorOutput(const float* const* processed, float* const* output, std::size_t channelCount,
                          std::size_t frames) override;

private:
    // Initialises the engine before the members that use it, and ends it after them.
    struct EngineLifetime {
        EngineLifetime();
        ~EngineLifetime();
        EngineLifetime(const EngineLifetime&) = delete;
        EngineLifetime& operator=(const EngineLifetime&) = delete;
    };

    EngineLifetime lifetime_;
    mutable std::mutex mutex_;  // the content path, the current voice and the listener
    std::filesystem::path contentPath_;
    std::optional<std::string> currentVoice_;
    IAudioProcessingListener* listener_ = nullptr;
    // Whether the microphone is processed as silence until a voice loads.
    std::atomic<bool> microphoneHeld_{false};
    // Holds the microphone unless a voice plays; true when it was not held before.
    bool holdUnlessVoicePlays();
    // Ends the hold, saying why in the log.
    void releaseMicrophone(std::string_view how);
    SoundboardController soundboard_;
    std::atomic<bool> backgroundSounds_{true};  // the engine's own default
    EngineUpdateTask updateTask_;
};

}  // namespace kestrane::audioagent
