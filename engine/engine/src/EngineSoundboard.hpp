#pragma once

#include "kestrane/engine/EventHandler.hpp"
#include "kestrane/engine/SoundboardPort.hpp"
#include "kestrane/engine/VoicePackageContent.hpp"
#include "kestrane/soundboard/Soundboard.hpp"

#include <atomic>

namespace kestrane::core {

// The engine's soundboard behind the port the processor and the interface use. Its player reports play
// states to the engine's event handler; its file loader takes the engine's rate and asks the voice
// package being loaded before the disk (which only the loading thread is answered from).
class EngineSoundboard final : public SoundboardPort,
                               private soundboard::IPlayStateCommander,
                               private soundboard::AudioFileContext {
public:
    EngineSoundboard(EventHandler& events, VoicePackageContent& packageContent);

    bool isEnabled() const override { return soundboard_.isEnabled(); }
    bool isVoiceMutedBySound() const override { return soundboard_.isVoiceMuted(); }
    void processBlock(std::size_t frames) override { soundboard_.process(frames); }
    void mixIntoStream(float* samples, std::size_t frames) override { soundboard_.addVoiceMix(samples, frames); }
    void mixIntoStreamStereo(float* left, float* right, std::size_t frames) override {
        soundboard_.addVoiceMixStereo(left, right, frames);
    }
    void mixIntoMonitor(float* samples, std::size_t frames) override { soundboard_.addMonitorMix(samples, frames); }
    void mixIntoMonitorStereo(float* left, float* right, std::size_t frames) override {
        soundboard_.addMonitorMixStereo(left, right, frames);
    }

    void setOutputSampleRate(float sampleRate) override;
    void purgeExpired() override { soundboard_.purgeExpiredSounds(); }
    Result play(std::string_view soundId, std::string_view path, const PlayOptions& options) override;
    Result pause(std::string_view soundId) override { return found(soundboard_.pauseSound(soundId)); }
    Result resume(std::string_view soundId) override { return found(soundboard_.resumeSound(soundId)); }
    Result stop(std::string_view soundId) override { return found(soundboard_.stopSound(soundId)); }
    Result setVolume(std::string_view soundId, float volume) override {
        return found(soundboard_.setSoundVolume(soundId, volume));
    }

private:
    static Result found(soundboard::SoundHandle handle) { return handle == 0 ? Result::unknownSound : Result::ok; }

    void postPlayState(soundboard::SoundPlayStateChange change) override;
    std::string_view readContent(std::string_view path) override { return packageContent_.readEntry(path); }
    float getSampleRate() const override { return sampleRate_.load(); }

    EventHandler& events_;
    VoicePackageContent& packageContent_;
    std::atomic<float> sampleRate_{44100.0f};
    soundboard::Soundboard soundboard_;
};

}  // namespace kestrane::core
