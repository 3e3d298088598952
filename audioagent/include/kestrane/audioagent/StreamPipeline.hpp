#pragma once

#include "kestrane/audioagent/AudioThreadLog.hpp"
#include "kestrane/audioagent/IAudioBlockProcessor.hpp"
#include "kestrane/core/FloatRing.hpp"

#include <cstddef>
#include <vector>

namespace kestrane::audioagent {

// What the two streams share while they run: the processor, the buffers of the capture callback and the
// ring that carries the monitor output from the capture callback to the monitor callback. Both streams run
// at the engine's rate; the sound server brings the monitor stream to its device's rate. Everything is
// allocated here, so the callbacks allocate nothing.
class StreamPipeline {
public:
    static constexpr std::size_t maxBlockFrames = 4096;

    // `blockFrames`: the capture stream's block size, which sets how far the monitor may lag behind.
    StreamPipeline(IAudioBlockProcessor& processor, AudioThreadLog& log, std::size_t channels, std::size_t blockFrames);

    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

    std::size_t channels() const { return channels_; }

    // The capture callback: processes the captured block (`channels()` channels, at most maxBlockFrames),
    // writes the virtual microphone's block (all `outputChannels` of it) and queues the monitor's. A
    // failing engine call silences the whole output block.
    void captureBlock(const float* const* input, float* const* output, std::size_t outputChannels, std::size_t frames);
    // The monitor callback: plays queued monitor output, or silence while too little is queued.
    void playMonitorBlock(float* const* output, std::size_t outputChannels, std::size_t frames);

private:
    bool processBlock(const float* const* input, float* const* output, std::size_t frames);
    void queueMonitor(std::size_t frames);

    IAudioBlockProcessor& processor_;
    AudioThreadLog& log_;
    const std::size_t channels_;
    std::vector<std::vector<float>> processed_;
    std::vector<std::vector<float>> monitor_;
    std::vector<float*> processedPointers_;
    std::vector<float*> monitorPointers_;
    std::vector<float> interleaved_;
    std::vector<float> playback_;  // the monitor callback's own
    core::FloatRing monitorRing_;
};

// The capture stream's callback as the stream calls it.
void inputToVADAudioStreamCallback(StreamPipeline& pipeline, const float* const* input, float* const* output,
                                   std::size_t outputChannels, std::size_t frames);

}  // namespace kestrane::audioagent
