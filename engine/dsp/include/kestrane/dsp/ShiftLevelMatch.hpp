#pragma once

#include "kestrane/dsp/FFTAlgo.hpp"
#include "kestrane/dsp/OverlapAddWindow.hpp"

#include <array>

namespace kestrane::dsp {

// Holds one way of shifting a spectral frame to the output level of another, the reference, over the last
// half second or so. Both frames of each step go through what the spectral chain does with a frame
// (transformed back, windowed, overlap-added a hop apart); the gain is what brings the shifted signal's recent
// energy down to the reference's, never up. A frame's own spectral energy is no measure: frames whose bins
// keep their common phase and frames whose bins lost it carry the same energy, but the synthesis window and
// the overlap take more of the second away. Plans every frame length it serves on construction, so a step
// allocates nothing.
class ShiftLevelMatch {
public:
    ShiftLevelMatch();

    // Both spectra: bins 0 to fftSize/2, interleaved, hop samples after the previous step's. Returns the gain
    // for `shifted`: 1 for a frame length it does not serve (below 32 or above OverlapAddWindow::largestFrame)
    // and while either signal is not finite.
    float gainFor(const float* reference, const float* shifted, int fftSize, int hop);

    void reset();

private:
    static constexpr int smallestFrame = 32;

    // One signal's overlap-add and its recent energy.
    struct Signal {
        std::array<double, OverlapAddWindow::largestFrame> accumulator{};
        double recentEnergy = 0.0;
    };
    void add(Signal& signal, const float* spectrum, int hop, double keep);

    core::FFTAlgo fft_;
    OverlapAddWindow window_;
    int length_ = 0;
    Signal reference_;
    Signal shifted_;
};

}  // namespace kestrane::dsp
