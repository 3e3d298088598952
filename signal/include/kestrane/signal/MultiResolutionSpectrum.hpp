#pragma once

#include "kestrane/signal/NamespaceTraits.hpp"
#include "kestrane/signal/Windows.hpp"

#include <vector>

namespace kestrane::signal {

// The spectrum of one frame with a time resolution that falls with frequency: low bins see the whole frame,
// bins above 1000 Hz a window of about 23 ms, with a linear change of window length from 200 Hz. One FFT of
// the frame, then per bin a short convolution with the spectrum of that bin's window (the kernels, rebuilt
// only when the frame length, window type or oversampling factor changes). Buffers for the largest transform
// (131072 points) are allocated at construction.
template <class Traits>
class BasicMultiResolutionSpectrum {
public:
    static constexpr int largestTransform = 131072;

    BasicMultiResolutionSpectrum();

    // Window type 15 gives complex kernels, every other type real ones. Leaves bins + 1 powers in `power` and
    // the packed spectrum in `spectrum` (or an internal buffer when it is null); empty vectors are sized here.
    // The call that builds the kernels allocates them; later calls with the same keys allocate nothing.
    int compute(const float* samples, int frameLength, WindowType type, std::vector<float>& power, int& bins,
                std::vector<float>* spectrum, float oversampling, float sampleRate);

    static int transformSize(int frameLength, float oversampling);

    int kernelCount() const { return kernelCount_; }
    int kernelLength() const { return kernelLength_; }
    int kernelWindowLength(int kernel) const { return kernelWindowLengths_[kernel]; }
    int binKernel(int bin) const { return binKernel_[bin]; }

private:
    void buildKernels(int frameLength, WindowType type, float oversampling, float sampleRate, int size, int bins);
    // The frame (times the window, when one is given) centred on position 0 of a `size`-point buffer, h values
    // on each side.
    static void placeZeroPhase(const float* samples, const float* window, int length, float* buffer, int size);

    typename Traits::PackedFft fft_;
    std::vector<float> frameWindow_;
    int cachedLength_ = 0;
    WindowType cachedType_ = WindowType::Hamming;
    float cachedOversampling_ = -1.0f;
    std::vector<float> internalSpectrum_;
    std::vector<int> binKernel_;
    std::vector<int> kernelWindowLengths_;
    std::vector<float> kernels_;
    std::vector<float> windowScratch_;
    std::vector<float> kernelSpectrum_;
    int kernelLength_ = 0;
    int halfKernel_ = 0;
    int kernelCount_ = 0;
};

extern template class BasicMultiResolutionSpectrum<TransRTTraits>;
extern template class BasicMultiResolutionSpectrum<F0RTTraits>;

namespace LuTransRT {
using CMultiResolutionSpectrum = BasicMultiResolutionSpectrum<TransRTTraits>;
}
namespace LuF0RT {
using CMultiResolutionSpectrum = BasicMultiResolutionSpectrum<F0RTTraits>;
}

}  // namespace kestrane::signal
