#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"
#include "kestrane/signal/Windows.hpp"

#include <cstdint>
#include <vector>

namespace kestrane::signal {

// The spectrum analyser: forward and inverse real FFTs in the library's packed layout (Traits::PackedFft),
// the power spectrum of a windowed frame with a cached window, and the settings and previous-frame store of
// the sinusoidal synthesis. Construct it at set-up: it holds a window of 131073 values (and, in the pitch
// runtime, the radix-2 tables).
template <class Traits>
class BasicSpectrum {
public:
    static constexpr int windowCapacity = 131073;
    static constexpr int largestTransform = 131072;

    BasicSpectrum();

    int forwardFft(float* buffer, int length) const;
    int inverseFft(float* buffer, int length) const;

    // Windows the frame, zero-pads it to the transform size (the power of two above zeroPadding·(N-1) - 1, at
    // most 131072) and leaves the packed spectrum in `spectrum` and bins + 1 powers in `power`. Empty vectors
    // are sized here (the first call, at set-up); later calls with the same length and factor allocate
    // nothing. A frame longer than the window capacity gives no bins.
    int powerSpectrum(const float* samples, int length, WindowType type, std::vector<float>& power, int& bins,
                      std::vector<float>& spectrum, float zeroPadding);

    static int transformSize(int length, float zeroPadding);

    BasicFrame<Traits>& previousFrame() { return previousFrame_; }

    float synthesisPhase = 50.0f;
    int synthesisTransformSize = 256;
    std::uint8_t synthesisLobeType = 12;

private:
    std::vector<float> window_;
    int windowLength_ = 0;
    WindowType windowType_ = WindowType::Hamming;
    BasicFrame<Traits> previousFrame_;
    typename Traits::PackedFft fft_;
};

extern template class BasicSpectrum<TransRTTraits>;
extern template class BasicSpectrum<F0RTTraits>;

namespace LuTransRT {
using CSpectrum = BasicSpectrum<TransRTTraits>;
}
namespace LuF0RT {
using CSpectrum = BasicSpectrum<F0RTTraits>;
}

}  // namespace kestrane::signal
