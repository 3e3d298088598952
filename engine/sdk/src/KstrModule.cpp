#include "kestrane/sdk/KstrModule.hpp"

#include "kestrane/core/BackgroundSounds.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/ServiceRegistry.hpp"
#include "kestrane/sdk/KstrLogger.hpp"

#include <chrono>
#include <thread>

namespace kestrane::sdk {

KstrModule& KstrModule::instance() {
    static KstrModule module;
    return module;
}

int KstrModule::init() {
    std::lock_guard lock(lifecycleMutex_);
    if (engine_.load() != nullptr) {
        return KSTR_ALREADY_INITIALIZED;
    }
    core::EngineLog::setSink([](int level, const std::string& line) { KstrLogger::instance().log(level, line); });
    auto engine = std::make_unique<core::AudioEngine>();
    // The switch outlives an engine; every engine starts with it as a new one would.
    core::setBackgroundSoundsEnabled(true);
    const float sampleRate = engine->processor().getSampleRate();
    engine->inputRecorder().createNode(sampleRate);
    engine->processedRecorder().createNode(sampleRate);
    engine_.store(engine.release());
    return KSTR_OK;
}

int KstrModule::deinit() {
    std::lock_guard lock(lifecycleMutex_);
    // Taken out first: from here on every call is refused, and the calls that found the engine (a save
    // writing its chunks, a voice load) finish before anything of it is torn down.
    core::AudioEngine* engine = engine_.exchange(nullptr);
    if (engine == nullptr) {
        return KSTR_NOT_INITIALIZED;
    }
    while (callsInFlight_.load() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine->processor().stop();
    engine->inputRecorder().releaseNode();
    engine->processedRecorder().releaseNode();
    engine->loader().clearGraph();
    engine->voiceLibrary().setCurrentLevel(-1);
    engine->voiceLibrary().clear();
    engine->drainSlotReleaseQueue();
    core::ServiceRegistry::remove<core::IEventSystemService>(&engine->events());
    engine->feedbackMonitor().setEnabled(false);
    engine->events().setFeedbackCallback(nullptr);
    delete engine;
    KstrLogger::instance().flush();
    return KSTR_OK;
}

}  // namespace kestrane::sdk
