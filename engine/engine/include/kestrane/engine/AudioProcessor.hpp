#pragma once

#include "kestrane/dsp/SampleSanitizer.hpp"
#include "kestrane/graph/AudioBuffer.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kestrane::core {

class AudioEngine;
class AudioGraph;

// The engine's per-block driver on the audio thread: makes the input safe, records it, applies the input gain, feeds
// the feedback monitor, runs the current voice graph over the block, mutes, renders and mixes the soundboard,
// dispatches the engine events and records the processed voice, in place on the caller's buffer. It also
// holds the settings other threads change while audio runs.
class AudioProcessor {
public:
    enum RunState : std::int32_t { Idle = 0, Running = 1, StopRequested = 2, Stopped = 3 };

    static constexpr std::size_t minBlockSize = 32;
    static constexpr std::size_t maxBlockSize = 4096;
    static constexpr std::size_t defaultBlockSize = 256;
    static constexpr float defaultSampleRate = 44100.0f;
    // The input stage turns samples that are not finite into silence and holds the rest within 12 dB above
    // full scale, before anything records or processes them.
    static constexpr float inputCeiling = dsp::loudestSaneSample;

    // Audio thread. Throws std::runtime_error for a channel count other than 1 or 2 and
    // AudioGraphException without an engine; the current graph is back in its slot either way.
    void processBuffer(AudioBuffer& buffer, AudioEngine* engine);

    // Whether a block has run since the last call (one control thread asks): while blocks flow, the audio
    // thread applies the voice's queued edits itself at every block.
    bool blocksRanSinceLastAsked() { return blockRan_.exchange(false); }

    // Ends the audio path for good: returns once no block is running and none will run.
    void stop();
    RunState getRunState() const { return static_cast<RunState>(runState_.load()); }

    void setSampleRate(float sampleRate, AudioEngine* engine);
    float getSampleRate() const;

    std::size_t getBlockSize() const { return blockSize_.load(); }
    // Clamps to [32, 4096]. Any thread, the audio thread in the middle of a graph cycle included: the new
    // size takes effect between cycles, so nothing shrinks under a chunk being processed.
    void setBlockSize(std::size_t frames);

    bool isBypassed() const { return bypass_.load(); }
    void setBypass(bool on) { bypass_.store(on); }
    bool isMuted() const { return mute_.load(); }
    void setMuted(bool on) { mute_.store(on); }
    bool isSoundboardMixEnabled() const { return soundboardMix_.load(); }
    void setSoundboardMixEnabled(bool on) { soundboardMix_.store(on); }

private:
    bool enterBlock();
    void applyPendingBlockSize(AudioEngine& engine, AudioGraph* graph);
    void runGraphCycle(AudioGraph& graph, AudioBuffer& buffer);

    std::atomic<std::int32_t> runState_{Idle};
    std::atomic<std::int32_t> blocksInFlight_{0};
    std::atomic<bool> blockRan_{false};
    std::atomic<bool> mute_{false};
    std::atomic<bool> soundboardMix_{true};
    std::atomic<bool> bypass_{false};
    mutable std::mutex settingsMutex_;
    std::atomic<float> sampleRate_{defaultSampleRate};
    std::atomic<std::size_t> blockSize_{defaultBlockSize};
    std::atomic<std::size_t> requestedBlockSize_{defaultBlockSize};
};

}  // namespace kestrane::core
