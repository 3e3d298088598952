#include "kestrane/audioagent/StreamPipeline.hpp"

#include "kestrane/audioagent/StreamCallbackSupport.hpp"

#include <algorithm>
#include <span>

namespace kestrane::audioagent {

namespace {

constexpr const char* pipelineLogTag = "AudioPlaybackEngine";
// Monitor output the ring holds at most, in capture blocks: enough to ride out scheduling jitter between
// the two callbacks, little enough that the user's own voice never lags far behind (a full ring drops
// blocks instead).
constexpr std::size_t monitorRingBlocks = 8;
constexpr std::size_t monitorKeptBlocks = 2;

}  // namespace

StreamPipeline::StreamPipeline(IAudioBlockProcessor& processor, AudioThreadLog& log, std::size_t channels,
                               std::size_t blockFrames)
    : processor_(processor),
      log_(log),
      channels_(channels),
      processed_(channels, std::vector<float>(maxBlockFrames)),
      monitor_(channels, std::vector<float>(maxBlockFrames)),
      processedPointers_(channelPointers(processed_)),
      monitorPointers_(channelPointers(monitor_)),
      interleaved_(channels * maxBlockFrames),
      playback_(channels * maxBlockFrames),
      monitorRing_(channels * monitorRingBlocks * blockFrames) {}

void StreamPipeline::captureBlock(const float* const* input, float* const* output, std::size_t outputChannels,
                                  std::size_t frames) {
    if (!processBlock(input, output, frames)) {
        fillChannelBuffers(output, outputChannels, frames, 0.0f);
        return;
    }
    if (outputChannels > channels_) {
        fillChannelBuffers(std::span<float* const>(output + channels_, output + outputChannels), frames, 0.0f);
    }
}

bool StreamPipeline::processBlock(const float* const* input, float* const* output, std::size_t frames) {
    if (frames > maxBlockFrames) {
        log_.error(pipelineLogTag, "Captured block larger than the pipeline's buffers", static_cast<int>(frames));
        return false;
    }
    for (std::size_t channel = 0; channel < channels_; ++channel) {
        std::copy_n(input[channel], frames, processed_[channel].data());
    }
    const bool processed =
        checkEngineResult(log_, processor_.process(processedPointers_.data(), channels_, frames), pipelineLogTag,
                          "Can't process the captured block") &&
        checkEngineResult(log_, processor_.readStreamingOutput(processedPointers_.data(), output, channels_, frames),
                          pipelineLogTag, "Can't read the streaming output") &&
        checkEngineResult(
            log_, processor_.readMonitorOutput(processedPointers_.data(), monitorPointers_.data(), channels_, frames),
            pipelineLogTag, "Can't read the monitor output");
    if (processed) {
        queueMonitor(frames);
    }
    return processed;
}

void StreamPipeline::queueMonitor(std::size_t frames) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            interleaved_[frame * channels_ + channel] = monitor_[channel][frame];
        }
    }
    // A full ring means the monitor device has fallen behind: this block is dropped for it.
    monitorRing_.write(interleaved_.data(), frames * channels_);
}

void StreamPipeline::playMonitorBlock(float* const* output, std::size_t outputChannels, std::size_t frames) {
    const std::size_t wanted = frames * channels_;
    // The capture side ran ahead (its device's clock is faster, or this thread was held up): what waits
    // beyond two blocks would only stay as latency.
    if (const std::size_t queued = monitorRing_.size(); queued > monitorKeptBlocks * wanted + wanted) {
        monitorRing_.skip(queued - monitorKeptBlocks * wanted);
    }
    if (frames > maxBlockFrames || monitorRing_.read(playback_.data(), wanted) != wanted) {
        fillChannelBuffers(output, outputChannels, frames, 0.0f);
        return;
    }
    for (std::size_t channel = 0; channel < outputChannels; ++channel) {
        // A mono pipeline feeds every monitor channel.
        const std::size_t source = std::min(channel, channels_ - 1);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            output[channel][frame] = playback_[frame * channels_ + source];
        }
    }
}

void inputToVADAudioStreamCallback(StreamPipeline& pipeline, const float* const* input, float* const* output,
                                   std::size_t outputChannels, std::size_t frames) {
    pipeline.captureBlock(input, output, outputChannels, frames);
}

}  // namespace kestrane::audioagent
