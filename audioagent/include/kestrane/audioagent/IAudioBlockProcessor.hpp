#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::audioagent {

// The engine as the streams see it. Every call returns the engine's result code (0 for success). The
// block calls run on the audio thread: blocks of one or two non-interleaved channels.
class IAudioBlockProcessor {
public:
    virtual ~IAudioBlockProcessor() = default;

    // Control thread, before the streams start.
    virtual int setSampleRate(std::uint32_t sampleRate) = 0;
    // Transforms the captured block in place.
    virtual int process(float* const* channels, std::size_t channelCount, std::size_t frames) = 0;
    // Writes what the virtual microphone sends, made from the processed block.
    virtual int readStreamingOutput(const float* const* processed, float* const* output, std::size_t channelCount,
                                    std::size_t frames) = 0;
    // Writes what the user hears on the monitor, made from the processed block.
    virtual int readMonitorOutput(const float* const* processed, float* const* output, std::size_t channelCount,
                                  std::size_t frames) = 0;
};

}  // namespace kestrane::audioagent
