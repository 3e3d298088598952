/*
 * Resamples interleaved mono or stereo blocks by a given ratio, carrying the last input samples of
 * each channel over to the next call so that blocks join up. configure must come first, as it sets
 * the channel count and sizes the work buffers that process fills with history followed by new
 * input.
 */
#include "kestrane/signal/F0InputResampler.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

F0InputResampler::F0InputResampler() {
    for (PolyphaseInterpolator& table : tables_)
        table.useBuiltInTable();
}

void F0InputResampler::resize(int frames) {
    capacity_ = frames;
    // A block larger than the capacity also comes through here, so it starts from silent history.
    for (auto& history : history_)
        history.fill(0.0f);
    for (int c = 0; c < std::min(channels_, 2); ++c)
        work_[c].assign(static_cast<std::size_t>(frames) + historyLength, 0.0f);
}

int F0InputResampler::configure(int maxInputFrames, int channels) {
    channels_ = channels;
    resize(std::max(maxInputFrames, 0));
    return 0;
}

int F0InputResampler::process(const float* input, float* output, float ratio, int outputCount) {
    if (!(ratio > 0.0f) || !std::isfinite(ratio))
        return 0;
    if (channels_ != 1 && channels_ != 2)
        return -1;
    if (outputCount <= 0)
        return 0;
    const float wanted = static_cast<float>(outputCount) * ratio;
    if (wanted > static_cast<float>(largestBlock))
        return 0;
    // ratio is input frames per output frame: 100 outputs at 2.5 take 250 inputs.
    const int inputCount = static_cast<int>(wanted);
    if (inputCount > capacity_)
        resize(inputCount);
    if (channels_ == 2 && channelOutput_.size() < static_cast<std::size_t>(outputCount))
        channelOutput_.resize(outputCount);

    for (int c = 0; c < channels_; ++c) {
        std::vector<float>& work = work_[c];
        std::copy(history_[c].begin(), history_[c].end(), work.begin());
        for (int j = 0; j < inputCount; ++j)
            work[historyLength + j] = input[j * channels_ + c];
        // The interpolator fills one channel's samples in a row, so stereo goes through a scratch
        // buffer and is interleaved afterwards.
        float* destination = channels_ == 1 ? output : channelOutput_.data();
        tables_[c].interpolateFixed(work.data(), 16.0, ratio, destination, outputCount);
        if (channels_ == 2) {
            for (int t = 0; t < outputCount; ++t)
                output[t * 2 + c] = channelOutput_[t];
        }
        // The newest 32 samples of history and this block, together.
        std::copy_n(work.begin() + inputCount, historyLength, history_[c].begin());
    }
    return outputCount;
}

}  // namespace kestrane::signal
