#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kestrane::ai {

// Tells a model that has stopped listening: its output goes beyond full scale while its input has been
// silent (below -60 dBFS) for a quarter of a second, longer than any voice's latency, so no word of the
// voice is still on its way out. No voice does that; a network whose weights overflow its layers (finite,
// but far beyond any trained value) does, whistling or hissing whatever it hears. Audio thread: no
// allocation, lock or I/O.
class IgnoredInputCheck {
public:
    static constexpr float silentLevel = 1.0e-3f;
    static constexpr float fullScale = 1.0f;

    explicit IgnoredInputCheck(std::int32_t sampleRate) noexcept
        : quietSpan_(static_cast<std::size_t>(std::max(sampleRate, 0) / 4)) {}

    // Each block's input; its output when the model gave one (nullptr otherwise). True when that output
    // ignores the input.
    bool ignoresItsInput(const float* input, const float* output, std::size_t count) noexcept {
        quietSamples_ = peak(input, count) < silentLevel ? quietSamples_ + count : 0;
        return output != nullptr && quietSamples_ > quietSpan_ && peak(output, count) > fullScale;
    }

    // A new model starts with no history of its input.
    void restart() noexcept { quietSamples_ = 0; }

private:
    static float peak(const float* samples, std::size_t count) noexcept {
        float loudest = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            loudest = std::max(loudest, std::abs(samples[i]));
        }
        return loudest;
    }

    std::size_t quietSpan_;
    std::size_t quietSamples_ = 0;
};

}  // namespace kestrane::ai
