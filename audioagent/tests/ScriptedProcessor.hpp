#pragma once

#include "kestrane/audioagent/IAudioBlockProcessor.hpp"

#include <algorithm>
#include <vector>

namespace kestrane::audioagent::test {

// Passes the voice through unchanged, or fails the chosen call with code 7.
class ScriptedProcessor : public IAudioBlockProcessor {
public:
    enum class Call { None, Process, Streaming, Monitor };
    // None matches no call, so nothing fails until a test sets this.
    Call failing = Call::None;
    // Failing calls count too; setSampleRate does not.
    int calls = 0;

    int setSampleRate(std::uint32_t) override { return 0; }
    int process(float* const*, std::size_t, std::size_t) override { return result(Call::Process); }
    int readStreamingOutput(const float* const* processed, float* const* output, std::size_t channels,
                            std::size_t frames) override {
        // The copy comes before the verdict, so the output is filled even when 7 is returned.
        copy(processed, output, channels, frames);
        return result(Call::Streaming);
    }
    int readMonitorOutput(const float* const* processed, float* const* output, std::size_t channels,
                          std::size_t frames) override {
        copy(processed, output, channels, frames);
        return result(Call::Monitor);
    }

private:
    int result(Call call) {
        ++calls;
        return call == failing ? 7 : 0;
    }
    static void copy(const float* const* from, float* const* to, std::size_t channels, std::size_t frames) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            std::copy_n(from[channel], frames, to[channel]);
        }
    }
};

// Resizing a channel after construction would leave its entry in pointers dangling.
struct Block {
    explicit Block(std::size_t channels, std::size_t frames, float value)
        : samples(channels, std::vector<float>(frames, value)) {
        for (auto& channel : samples) {
            pointers.push_back(channel.data());
        }
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

}  // namespace kestrane::audioagent::test
