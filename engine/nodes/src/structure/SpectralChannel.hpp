#pragma once

#include "kestrane/dsp/FFTAlgo.hpp"
#include "kestrane/dsp/OverlapAddWindow.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <span>

namespace kestrane::core::nodes {

// One channel of the spectral chain: the input and output FIFOs, the overlap-add accumulator, the
// window and the transforms, all sized for the largest frame when built so that processing and
// re-planning allocate nothing.
class SpectralChannel {
public:
    static constexpr int largestFrame = dsp::OverlapAddWindow::largestFrame;

    SpectralChannel();

    // Frame length from now on; the FIFOs, the accumulator and the write position are kept.
    void plan(int frameLength, bool builtInFft);

    // Runs samples through the frames in place, handing each frame's spectrum to the enabled children
    // (all spectral nodes), and clamps the output to [-1, 1].
    void run(float* samples, std::size_t frames, int overlap, const FAudioNodeWithChildren::ChildList& children);

private:
    using Children = FAudioNodeWithChildren::ChildList;

    void analyseFrame(std::size_t blockFrames, int overlap, const Children& children);
    void transformPlanned(std::size_t blockFrames, int overlap, const Children& children);
    void transformBuiltIn(std::size_t blockFrames, int overlap, const Children& children);
    // Adds the frame's time-domain result (every stride-th float of values, not normalised) to the
    // accumulator under the synthesis window.
    void overlapAdd(int overlap, const float* values, std::size_t stride);

    FFTAlgo fft_;
    std::span<float> frame_;
    bool builtInFft_ = false;
    int frameLength_ = 0;
    int rover_ = 0;
    dsp::OverlapAddWindow window_;
    std::array<float, largestFrame> inputFifo_{};
    std::array<float, largestFrame> outputFifo_{};
    std::array<std::complex<float>, largestFrame> work_{};
    // Frames add up to one and a half frame lengths ahead of the read position.
    std::array<float, 2 * largestFrame + 4> accumulator_{};
};

}  // namespace kestrane::core::nodes
