#include "kestrane/engine/AudioProcessor.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/engine/AudioEngine.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrane::core {
namespace {

// Counts the block as running from before its run-state check until it leaves, so stop() can wait for it.
class BlockInFlight {
public:
    explicit BlockInFlight(std::atomic<std::int32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~BlockInFlight() { count_.fetch_sub(1); }
    BlockInFlight(const BlockInFlight&) = delete;
    BlockInFlight& operator=(const BlockInFlight&) = delete;

private:
    std::atomic<std::int32_t>& count_;
};

// Puts the borrowed graph and environment back however the block ends.
class BorrowedForBlock {
public:
    explicit BorrowedForBlock(AudioEngine& engine)
        : engine_(engine), graph_(engine.loader().takeHandOverGraph()), environment_(engine.borrowAudioEnvironment()) {}
    ~BorrowedForBlock() {
        engine_.loader().returnHandOverGraph(graph_);
        engine_.returnAudioEnvironment(environment_);
    }
    BorrowedForBlock(const BorrowedForBlock&) = delete;
    BorrowedForBlock& operator=(const BorrowedForBlock&) = delete;

    AudioGraph* graph() const { return graph_; }
    const EngineEnvironment* environment() const { return environment_; }

private:
    AudioEngine& engine_;
    AudioGraph* graph_;
    const EngineEnvironment* environment_;
};

void forEachChannel(AudioBuffer& buffer, auto&& action) {
    for (std::uint8_t channel = 0; channel < buffer.channelCount; ++channel) {
        action(buffer.channels[channel]);
    }
}

}  // namespace

bool AudioProcessor::enterBlock() {
    std::int32_t state = runState_.load();
    for (;;) {
        switch (state) {
            case Idle:
                if (runState_.compare_exchange_weak(state, Running)) {
                    return true;
                }
                break;
            case Running: return true;
            case StopRequested:
                if (runState_.compare_exchange_weak(state, Stopped)) {
                    return false;
                }
                break;
            default: return false;
        }
    }
}

void AudioProcessor::processBuffer(AudioBuffer& buffer, AudioEngine* engine) {
    const BlockInFlight inFlight(blocksInFlight_);
    if (!enterBlock()) {
        return;
    }
    if (engine == nullptr) {
        throw exceptions::AudioGraphException("The audio processor was given no engine");
    }
    const std::uint8_t channels = buffer.channelCount;
    const std::uint32_t frames = buffer.frameCount;
    float* left = buffer.channels[0];
    float* right = buffer.channels[1];
    if (channels != 1 && channels != 2) {
        throw std::runtime_error("AudioProcessor::processBuffer => unable to record input voice for " +
                                 std::to_string(channels) + " channels");
    }
    // A device or host can hand in anything; one bad sample would otherwise reach every stateful node.
    forEachChannel(buffer, [&](float* samples) { dsp::sanitizeSamples(samples, frames, inputCeiling); });
    if (channels == 1) {
        engine->inputRecorder().recordMono(left, frames);
    } else {
        engine->inputRecorder().recordStereo(left, right, frames);
    }

    SoundboardPort& soundboard = engine->soundboard();
    const bool soundboardEnabled = soundboard.isEnabled();
    const bool voiceMutedBySound = soundboard.isVoiceMutedBySound();

    const GainStage& inputGain = engine->gain(AudioEngine::Gain::input);
    forEachChannel(buffer, [&](float* samples) { inputGain.apply(samples, frames); });
    if (channels == 1) {
        engine->meter(AudioEngine::Meter::input).meter(left, frames);
    } else {
        engine->meter(AudioEngine::Meter::input).meter(left, right, frames);
    }
    engine->feedbackMonitor().process(left, frames);
    engine->drainSlotReleaseQueue();

    {
        const BorrowedForBlock borrowed(*engine);
        AudioGraph* graph = borrowed.graph();
        applyPendingBlockSize(*engine, graph);
        if (graph != nullptr) {
            if (const EngineEnvironment* environment = borrowed.environment()) {
                engine->loader().updateCommands(graph, *environment);
            }
            if (!isBypassed()) {
                runGraphCycle(*graph, buffer);
                const GainStage& voiceGain = engine->gain(AudioEngine::Gain::voiceChanger);
                forEachChannel(buffer, [&](float* samples) { voiceGain.apply(samples, frames); });
            }
        } else if (engine->loader().hasCurrentGraph() && !isBypassed()) {
            // The chosen voice is held by another thread for the moment (the update applying edits beside a
            // late block, a control thread reading it). A user who chose a voice must never be heard with
            // the raw microphone instead, so the block is silent; bypass still passes the microphone.
            forEachChannel(buffer, [&](float* samples) { std::fill_n(samples, frames, 0.0f); });
        }
    }

    if (isMuted() || voiceMutedBySound) {
        forEachChannel(buffer, [&](float* samples) { std::fill_n(samples, frames, 0.0f); });
    }
    soundboard.processBlock(frames);
    engine->events().dispatchAudioEvents(engine->levelSwitcher(), engine->loadMonitor());
    if (soundboardEnabled && isSoundboardMixEnabled()) {
        if (channels == 1) {
            soundboard.mixIntoStream(left, frames);
        } else {
            soundboard.mixIntoStreamStereo(left, right, frames);
        }
    }
    if (channels == 1) {
        engine->processedRecorder().recordMono(left, frames);
    } else {
        engine->processedRecorder().recordStereo(left, right, frames);
    }
    blockRan_.store(true, std::memory_order_relaxed);
}

void AudioProcessor::runGraphCycle(AudioGraph& graph, AudioBuffer& buffer) {
    const std::uint32_t frames = buffer.frameCount;
    const auto blockSize = static_cast<std::uint32_t>(getBlockSize());
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t chunk = std::min(blockSize, frames - done);
        graph.applyParameterCommands();
        graph.tickParameters(chunk);
        graph.commitParameters();
        AudioBuffer piece;
        piece.channelCount = buffer.channelCount;
        piece.frameCount = chunk;
        for (std::uint8_t channel = 0; channel < buffer.channelCount; ++channel) {
            piece.channels[channel] = buffer.channels[channel] + done;
        }
        graph.process(piece);
        done += chunk;
    }
}

void AudioProcessor::setBlockSize(std::size_t frames) {
    requestedBlockSize_.store(std::clamp(frames, minBlockSize, maxBlockSize));
}

void AudioProcessor::applyPendingBlockSize(AudioEngine& engine, AudioGraph* graph) {
    const std::size_t requested = requestedBlockSize_.load();
    if (requested == blockSize_.load()) {
        return;
    }
    blockSize_.store(requested);
    if (graph != nullptr && graph->getRoot() != nullptr) {
        graph->getRoot()->setBlockSize(requested);
    }
    engine.feedbackMonitor().setFrameSize(requested);
}

void AudioProcessor::stop() {
    std::int32_t state = runState_.load();
    while (state == Running && !runState_.compare_exchange_weak(state, StopRequested)) {}
    if (state == Idle || state == Running || state == StopRequested) {
        // Nothing may start after this: an idle processor stops as well, so a late first block finds it over.
        runState_.store(Stopped);
    }
    while (blocksInFlight_.load() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AudioProcessor::setSampleRate(float sampleRate, AudioEngine* engine) {
    std::lock_guard lock(settingsMutex_);
    sampleRate_.store(sampleRate);
    if (engine != nullptr) {
        engine->soundboard().setOutputSampleRate(sampleRate);
        engine->feedbackMonitor().setSampleRate(sampleRate);
        engine->inputRecorder().setSampleRate(sampleRate);
        engine->processedRecorder().setSampleRate(sampleRate);
    }
}

float AudioProcessor::getSampleRate() const {
    std::lock_guard lock(settingsMutex_);
    return sampleRate_.load();
}

}  // namespace kestrane::core
