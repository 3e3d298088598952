#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane::core {

// What the engine needs of its soundboard: the audio thread renders and mixes the playing sounds through
// it, control threads play and control sounds by id.
class SoundboardPort {
public:
    enum class Result { ok, unknownSound, failed };

    struct PlayOptions {
        float volume = 1.0f;
        bool loop = false;
        bool muteVoice = false;
    };

    virtual ~SoundboardPort() = default;

    // Audio thread, once per block.
    virtual bool isEnabled() const = 0;
    virtual bool isVoiceMutedBySound() const = 0;
    virtual void processBlock(std::size_t frames) = 0;
    // The virtual-microphone mix and the monitor mix of the block, added in place (at most 2048 frames).
    virtual void mixIntoStream(float* samples, std::size_t frames) = 0;
    virtual void mixIntoStreamStereo(float* left, float* right, std::size_t frames) = 0;
    virtual void mixIntoMonitor(float* samples, std::size_t frames) = 0;
    virtual void mixIntoMonitorStereo(float* left, float* right, std::size_t frames) = 0;

    // Control threads.
    virtual void setOutputSampleRate(float sampleRate) = 0;
    // The periodic update: frees finished sounds and files nobody played for a while.
    virtual void purgeExpired() = 0;
    virtual Result play(std::string_view soundId, std::string_view path, const PlayOptions& options) = 0;
    virtual Result pause(std::string_view soundId) = 0;
    virtual Result resume(std::string_view soundId) = 0;
    virtual Result stop(std::string_view soundId) = 0;
    virtual Result setVolume(std::string_view soundId, float volume) = 0;
};

}  // namespace kestrane::core
