#include "kestrane/engine/AudioEngine.hpp"

#include "EngineSoundboard.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/ServiceRegistry.hpp"
#include "kestrane/nodes/time/FeedbackBus.hpp"

#include <exception>
#include <string>

namespace kestrane::core {

AudioEngine::AudioEngine()
    : feedbackMonitor_(events_), soundboard_(std::make_unique<EngineSoundboard>(events_, packageContent_)) {
    refreshAudioEnvironment();
    ServiceRegistry::registerService<IEventSystemService>(&events_);
}

AudioEngine::~AudioEngine() {
    // The interface removes the registration before it destroys the engine; an engine destroyed any other
    // way must not leave its handler registered behind it.
    ServiceRegistry::remove<IEventSystemService>(&events_);
    // Feedback nodes of these graphs push into the slot-release queue as they go, so the graphs go first.
    loader_.clearGraph();
    voiceLibrary_.clear();
}

std::filesystem::path AudioEngine::getContentPath() const {
    std::lock_guard lock(pathMutex_);
    return contentPath_;
}

void AudioEngine::setContentPath(std::filesystem::path folder) {
    {
        std::lock_guard lock(pathMutex_);
        contentPath_ = std::move(folder);
    }
    refreshAudioEnvironment();
}

void AudioEngine::setTempPath(std::filesystem::path folder) {
    std::lock_guard lock(pathMutex_);
    tempPath_ = std::move(folder);
}

EngineEnvironment AudioEngine::makeEnvironment() const {
    EngineEnvironment environment;
    environment.sampleRate = processor_.getSampleRate();
    environment.maxBlockSize = processor_.getBlockSize();
    environment.engine = const_cast<AudioEngine*>(this);
    environment.contentFolder = getContentPath();
    return environment;
}

void AudioEngine::refreshAudioEnvironment() {
    std::lock_guard lock(environmentMutex_);
    audioEnvironment_.replace(std::make_unique<EngineEnvironment>(makeEnvironment()));
}

void AudioEngine::setSampleRate(float sampleRate) {
    const bool changed = sampleRate != processor_.getSampleRate();
    processor_.setSampleRate(sampleRate, this);
    refreshAudioEnvironment();
    if (!changed) {
        return;
    }
    try {
        rebuildLoadedVoice();
    } catch (const std::exception& error) {
        // Streaming goes on at the new rate either way: the voice that cannot be built again (a related
        // voice gone from the content folder, say) keeps playing as it was built.
        EngineLog::error(
            std::string("The voice could not be built again at the new sample rate and keeps its old one: ") +
            error.what());
    }
}

void AudioEngine::drainSlotReleaseQueue() {
    slotReleaseQueue_.drain([](std::int32_t channel) { nodes::FeedbackBus::resetChannel(channel); });
}

std::string AudioEngine::getCurrentVoiceName() { return loader_.getCurrentVoiceName(); }

bool AudioEngine::switchToLevel(std::int32_t level, std::uint64_t generation) {
    std::lock_guard lock(loader_.getMutex());
    if (generation != packageGeneration_.load()) {
        return false;
    }
    voiceLibrary_.switchToLevel(loader_, level);
    return true;
}

}  // namespace kestrane::core
