#pragma once

#include "kestrane/core/PendingSlotQueue.hpp"
#include "kestrane/core/ProcessingLoadMonitor.hpp"
#include "kestrane/engine/AcousticFeedbackMonitor.hpp"
#include "kestrane/engine/AudioProcessor.hpp"
#include "kestrane/engine/EventHandler.hpp"
#include "kestrane/engine/GainStage.hpp"
#include "kestrane/engine/LevelMeter.hpp"
#include "kestrane/engine/SoundboardPort.hpp"
#include "kestrane/engine/VoicePackageContent.hpp"
#include "kestrane/graph/EngineServices.hpp"
#include "kestrane/recording/VoiceRecorder.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/voices/VoiceLibrary.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrane::core {

// The whole audio engine in one object: the effect loader with the current voice graph, the event
// handler, the voice library, the two voice recorders, three level meters, the feedback monitor, the
// processing-load monitor, the soundboard, the slot-release queue and the per-block processor, with four
// gain stages and the two folders. The engine interface owns exactly one; nodes see it as EngineServices.
class AudioEngine final : public EngineServices, private VoiceLevelSwitcher {
public:
    enum class Gain { input, monitor, streaming, voiceChanger };
    enum class Meter { input, monitorOutput, streamingOutput };

    // Registers the event handler as the process's IEventSystemService unless one is registered already.
    AudioEngine();
    // Clears the loader's graph and the voice library before the members their nodes reach are gone.
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // ---- EngineServices ----
    std::filesystem::path getContentPath() const override;
    PendingSlotQueue& getSlotReleaseQueue() override { return slotReleaseQueue_; }
    void callExternalProcessor(float* samples, std::size_t frames, int index) override {
        events_.callExternalProcessor(samples, frames, index);
    }
    std::size_t getBlockSize() const override { return processor_.getBlockSize(); }
    // The processor takes the new size between blocks.
    void requestBlockSize(std::size_t frames) override { processor_.setBlockSize(frames); }
    // Asks the package loadVoicePackage is building from; each file is read once per build.
    std::string_view readPackageFile(std::string_view name, std::uint64_t sizeLimit) override {
        return packageContent_.readEntry(name, sizeLimit);
    }

    // ---- Folders ----
    void setContentPath(std::filesystem::path folder);
    // Kept for the host (kstrSetTempPath); nothing in the engine writes temporary files yet, and the first
    // thing that does reads the folder from here.
    void setTempPath(std::filesystem::path folder);

    // What building nodes needs right now: rate and block size of the processor, this engine, the content
    // folder. Control threads.
    EngineEnvironment makeEnvironment() const;
    // The same for the audio thread, without allocating; null only while another thread builds a new one.
    const EngineEnvironment* borrowAudioEnvironment() { return audioEnvironment_.take(); }
    void returnAudioEnvironment(const EngineEnvironment* environment) {
        audioEnvironment_.giveBack(const_cast<EngineEnvironment*>(environment));
    }
    // Control threads, after a change of rate, block size or content folder.
    void refreshAudioEnvironment();

    // The processor's rate and everything that follows it (soundboard, feedback monitor, recorders, the
    // rate of nodes built from now on). A new rate rebuilds the loaded voice on the calling thread, at its
    // level and with its exposed parameters' values: nodes keep the rate they were built at. A voice that
    // cannot be built again is logged and keeps playing as it was.
    void setSampleRate(float sampleRate);

    // ---- Voices ----

    // The file name of a zip package's voice document: the voice name followed by this suffix.
    static constexpr std::string_view packageDocumentSuffix = ".xml";

    // Builds a voice package: a zip container whose entry "<voiceName>.xml" is the voice document and
    // whose other entries are the files the voice loads (sounds, related voices), or else one voice
    // document (base64 transport when `base64`). The related voices its header names are found in the
    // package first and then in the content folder. Everything is built into a fresh library, and only
    // when everything built are name, levels and graph swapped in: a failure leaves the playing voice and
    // its name as they were. `pathText` only names the document in errors.
    void loadVoicePackage(const std::string& voiceName, const std::filesystem::path& pathText, std::string_view package,
                          bool base64);
    std::string getCurrentVoiceName();

    // ---- Members ----
    GainStage& gain(Gain which) { return gains_[static_cast<std::size_t>(which)]; }
    LevelMeter& meter(Meter which) { return meters_[static_cast<std::size_t>(which)]; }
    AudioEffectLoader& loader() { return loader_; }
    EventHandler& events() { return events_; }
    VoiceLibrary& voiceLibrary() { return voiceLibrary_; }
    VoiceRecorder& inputRecorder() { return inputRecorder_; }
    VoiceRecorder& processedRecorder() { return processedRecorder_; }
    AcousticFeedbackMonitor& feedbackMonitor() { return feedbackMonitor_; }
    ProcessingLoadMonitor& loadMonitor() { return loadMonitor_; }
    SoundboardPort& soundboard() { return *soundboard_; }
    AudioProcessor& processor() { return processor_; }

    // Audio thread (and teardown): resets every feedback bus channel a destroyed send node gave up.
    void drainSlotReleaseQueue();

    // Switches to a level of the current package on the calling thread (the update thread).
    VoiceLevelSwitcher& levelSwitcher() { return *this; }

private:
    // What loadVoicePackage last built, so that a new rate can build it again.
    struct LoadedVoice {
        std::string voiceName;
        std::filesystem::path pathText;
        std::string package;
        bool base64 = false;
    };

    // With the loader's mutex held.
    void loadVoicePackageLocked(const std::string& voiceName, const std::filesystem::path& pathText,
                                std::string_view package, bool base64);
    void rebuildLoadedVoice();

    std::uint64_t packageGeneration() const override { return packageGeneration_.load(); }
    bool switchToLevel(std::int32_t level, std::uint64_t generation) override;

    GainStage gains_[4];
    LevelMeter meters_[3];
    AudioEffectLoader loader_;
    mutable std::mutex pathMutex_;
    std::filesystem::path tempPath_;
    std::filesystem::path contentPath_;
    EventHandler events_;
    VoiceLibrary voiceLibrary_;
    VoiceRecorder inputRecorder_;
    VoiceRecorder processedRecorder_;
    AcousticFeedbackMonitor feedbackMonitor_;
    ProcessingLoadMonitor loadMonitor_;
    VoicePackageContent packageContent_;
    std::unique_ptr<SoundboardPort> soundboard_;
    PendingSlotQueue slotReleaseQueue_;
    std::atomic<std::uint64_t> packageGeneration_{0};
    std::optional<LoadedVoice> loadedVoice_;  // under the loader's mutex
    std::mutex environmentMutex_;
    HandOverSlot<EngineEnvironment> audioEnvironment_;
    AudioProcessor processor_;
};

}  // namespace kestrane::core
