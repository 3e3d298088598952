#pragma once

#include <cstddef>
#include <vector>

namespace kestrane::ai::layers {

// Turns the previous and the current frame of per-channel values into one value per time step by
// half-overlapping Hann windows: each frame value becomes a windowed segment, the segments are
// overlap-added at the hop, and the rise of the first window and the fall of the last are cut off. With the
// endpoint the current value is held to the end.
class WindowedUpsampler {
public:
    // points P = frames (+1 with the endpoint), hop h = timeSteps / (P − 1); throws std::invalid_argument
    // when P is below 2, the hop is 0 or the channel count is not positive.
    WindowedUpsampler(int frames, int timeSteps, int channels, bool addEndpoint);

    // Writes rows() rows of `rowStride` floats, row n holding every channel's value at time step n; the
    // frames hold one value per channel. Allocates nothing.
    void upsample(const float* previous, const float* current, float* output, std::size_t rowStride);

    int rows() const { return (points_ - 1) * hop_; }
    int hop() const { return hop_; }
    const std::vector<float>& window() const { return window_; }

private:
    int points_;
    int channels_;
    int hop_;
    bool addEndpoint_;
    std::vector<float> window_;   // 2h values
    std::vector<float> overlap_;  // h·(P + 1) values, one channel at a time
    std::vector<float> pointValues_;
};

}  // namespace kestrane::ai::layers
