#pragma once

#include "kestrane/signal/PolyphaseInterpolator.hpp"

#include <array>
#include <vector>

namespace kestrane::signal {

// Converts blocks of one or two interleaved channels to another rate through the shared 16-tap, 16-phase
// polyphase interpolator, keeping 32 samples of history per channel so consecutive blocks join. An output
// sample t of a block stands for input position t × ratio − latencySamples of that block.
class F0InputResampler {
public:
    static constexpr int historyLength = 32;
    static constexpr double latencySamples = 9.0;  // in input samples, at every ratio
    static constexpr int largestBlock = 1 << 22;   // input frames of one call

    F0InputResampler();

    // Sizes the work buffers for blocks of up to maxInputFrames and clears the history. Returns 0.
    int configure(int maxInputFrames, int channels);
    // Writes outputCount frames made from the first (int)(outputCount × ratio) input frames, ratio being the
    // input rate over the output rate. Returns outputCount; 0 when ratio is not above 0 (or not finite) or the block
    // would exceed largestBlock; -1 for a channel count other than 1 or 2. A block beyond the configured size grows the
    // buffers, which allocates and clears the history once.
    int process(const float* input, float* output, float ratio, int outputCount);

    int capacity() const { return capacity_; }
    const float* history(int channel) const { return history_[channel].data(); }

private:
    void resize(int frames);

    int channels_ = 1;
    int capacity_ = 0;
    std::array<PolyphaseInterpolator, 2> tables_;
    std::array<std::vector<float>, 2> work_;
    std::array<std::array<float, historyLength>, 2> history_{};
    std::vector<float> channelOutput_;
};

}  // namespace kestrane::signal
