#pragma once

#include "kestrane/dsp/EnvelopeGainComputer.hpp"
#include "kestrane/soundboard/AudioFileLoader.hpp"
#include "kestrane/soundboard/SoundClock.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"
#include "kestrane/soundboard/VSoundboardLibrary.hpp"
#include "kestrane/soundboard/VSoundboardPlayer.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrane::soundboard {

// The engine's soundboard: its file loader, one sound library and one player, offered by sound id.
// Control threads play and control sounds; the engine's block processing runs the player once per block
// (`process`, `isVoiceMuted`) and adds the virtual-microphone mix to the processed voice or to the
// virtual-microphone output, and its monitor output stage adds the monitor mix while `isEnabled`. While
// a sound plays, the voice and the sounds are each limited above -7.93 dB before they are summed.
class Soundboard {
public:
    static constexpr std::size_t maxMixFrames = VSoundboardPlayer::maxBlockFrames;

    // `files` gives the loader the engine's rate and the files of a voice package being loaded;
    // `commander` (may be null) receives every play-state change on the audio thread.
    Soundboard(AudioFileContext& files, IPlayStateCommander* commander, const SoundClock& clock = systemSoundClock());
    ~Soundboard();
    Soundboard(const Soundboard&) = delete;
    Soundboard& operator=(const Soundboard&) = delete;

    // The next frames of the monitor mix while enabled; zeros otherwise.
    void pullSamples(float* left, float* right, std::size_t frames);

    // Control threads. playSound decodes the file once (keyed by its full path) and plays it under the
    // handle of `id`; it answers 0 when the file holds nothing to play or the command could not be
    // queued, and passes on the library's and the player's exceptions. The per-id calls answer the
    // sound's handle, or 0 when it is not playing or paused, or the command could not be queued.
    SoundHandle playSound(std::string_view id, const std::filesystem::path& path, bool loop, bool muteOtherSounds,
                          bool muteVoice, float volume, bool sendToVAD, bool fade, float sampleRate);
    SoundHandle pauseSound(std::string_view id);
    SoundHandle resumeSound(std::string_view id);
    SoundHandle stopSound(std::string_view id);
    SoundHandle setSoundVolume(std::string_view id, float volume);
    // False when the command could not be queued.
    bool stopAllSounds();
    bool isEnabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    // Frees the sounds that finished, then the decoded files unused for the expiry time; answers how
    // many files were released. The engine calls it on every update.
    std::size_t purgeExpiredSounds();
    void setOutputSampleRate(float sampleRate);
    VSoundboardLibrary& library() { return library_; }
    VSoundboardPlayer& player() { return player_; }

    // Audio path, once per block.
    bool process(std::size_t frames);
    bool isVoiceMuted() const { return player_.isVoiceMuted(); }
    // The mixes, added in place (at most maxMixFrames frames a call).
    void addVoiceMixStereo(float* left, float* right, std::size_t frames);
    void addVoiceMix(float* samples, std::size_t frames);
    void addMonitorMixStereo(float* left, float* right, std::size_t frames);
    void addMonitorMix(float* samples, std::size_t frames);

private:
    // One output's limiters and scratch buffers, and the player's mix it reads.
    struct MixStage {
        using Read = void (VSoundboardPlayer::*)(float*, float*, std::size_t);
        explicit MixStage(Read read);
        Read read;
        std::vector<float> left, right;
        dsp::EnvelopeGainComputer targetLimiter, soundsLimiter;
    };

    void addMix(MixStage& stage, float* left, float* right, std::size_t frames);
    SoundHandle ifQueued(SoundHandle handle, bool queued) const { return queued ? handle : 0; }

    AudioFileLoader loader_;
    VSoundboardLibraryImpl library_;
    VSoundboardPlayerImpl player_;
    MixStage voice_;
    MixStage monitor_;
    std::atomic<bool> enabled_{true};
};

}  // namespace kestrane::soundboard
