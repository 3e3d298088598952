/*
 * Computes a power spectrum whose analysis window changes with frequency, moving from the full
 * frame length at 200 Hz and below to about 23 ms above 1000 Hz. The frame is transformed once
 * with a rectangular window, and each bin is then convolved with a kernel, the transform of the
 * window meant for that bin, which has the effect of windowing in time. compute drives this:
 * transformSize picks the size, placeZeroPhase and the transform give the raw spectrum,
 * buildKernels fills the kernel table, and the convolved result goes to packedPower. Kernels are
 * kept between calls, and kernelSpectrum_ serves first as scratch for building them and then as
 * the convolution output.
 */
#include "kestrane/signal/MultiResolutionSpectrum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace kestrane::signal {

namespace {

// The longest frame compute accepts, and the size of both window buffers. It must stay odd,
// because buildKernels clamps to it after making lengths odd.
constexpr int frameWindowCapacity = 131073;
constexpr float lowerEdgeHz = 200.0f;
constexpr float upperEdgeHz = 1000.0f;

struct Bin {
    float re;
    float im;
};

// Bin j of a packed spectrum of `bins` bins; DC and Nyquist keep their real part.
void storeConvolvedBin(float* packed, int j, int bins, float re, float im) {
    if (j == 0) {
        packed[0] = re;
    } else if (j == bins) {
        packed[1] = re;
    } else {
        packed[2 * j] = re;
        packed[2 * j + 1] = im;
    }
}

// Bin m of a packed spectrum of `bins` bins; DC and Nyquist are real.
Bin packedBin(const float* packed, int m, int bins) {
    if (m == 0)
        return {packed[0], 0.0f};
    if (m == bins)
        return {packed[1], 0.0f};
    if (m < 0 || m > bins)
        return {0.0f, 0.0f};
    return {packed[2 * m], packed[2 * m + 1]};
}

}  // namespace

template <class Traits>
BasicMultiResolutionSpectrum<Traits>::BasicMultiResolutionSpectrum()
    : frameWindow_(frameWindowCapacity, 0.0f),
      internalSpectrum_(largestTransform + 2, 0.0f),
      windowScratch_(frameWindowCapacity, 0.0f),
      kernelSpectrum_(largestTransform + 2, 0.0f) {}

// Gives the smallest power of two that holds (frameLength - 1) · oversampling, within 4 and
// largestTransform. For 1025 samples and a factor of 1, wanted is 1023, whose bit width 10 gives
// 1024; one sample more gives 2048. The fused form rounds once instead of twice, which can matter
// right at such a step.
template <class Traits>
int BasicMultiResolutionSpectrum<Traits>::transformSize(int frameLength, float oversampling) {
    const auto span = static_cast<float>(frameLength - 1);
    float wanted;
    if constexpr (Traits::fusedTransformSize) {
        wanted = std::fma(span, oversampling, -1.0f);
    } else {
        wanted = span * oversampling - 1.0f;
    }
    // Clamped before the cast, because converting a negative or too large float to unsigned is
    // undefined.
    const auto u = static_cast<unsigned>(std::clamp(wanted, 0.0f, float(largestTransform)));
    return std::clamp(1 << std::bit_width(u), 4, largestTransform);
}

// Puts the middle of the frame at index 0 and wraps the first half to the end of the buffer, so
// that a symmetric window has a real spectrum. With length 5 and size 8, samples 2 and 3 go to
// places 0 and 1, samples 0 and 1 to places 6 and 7, and sample 4 is left out. A null window means
// the samples are taken unweighted.
template <class Traits>
void BasicMultiResolutionSpectrum<Traits>::placeZeroPhase(const float* samples, const float* window, int length,
                                                          float* buffer, int size) {
    const int half = std::min((length - 1) / 2, size / 2);
    std::fill_n(buffer, size, 0.0f);
    const auto value = [&](int i) { return window != nullptr ? samples[i] * window[i] : samples[i]; };
    for (int k = 0; k < half; ++k) {
        buffer[k] = value(half + k);
        buffer[size - half + k] = value(k);
    }
}

template <class Traits>
void BasicMultiResolutionSpectrum<Traits>::buildKernels(int frameLength, WindowType type, float oversampling,
                                                        float sampleRate, int size, int bins) {
    // The kernel reaches 20 · oversampling bins to each side: a factor of 1 gives 41 values with
    // the centre at 20.
    kernelLength_ = static_cast<int>(40.0f * oversampling + 1.0f);
    halfKernel_ = (kernelLength_ - 1) / 2;
    int shortLength;
    if constexpr (Traits::shortWindowByReciprocal) {
        shortLength = static_cast<int>(sampleRate * 0.023219954f);
    } else {
        shortLength = static_cast<int>(sampleRate * 1024.0f / 44100.0f);
    }
    // Bins per hertz. At 48000 Hz with 2048 bins, 200 Hz falls in bin 17 and 1000 Hz in bin 85.
    const float binsPerHertz = 1.0f / ((sampleRate / 2.0f) / static_cast<float>(bins));
    const int upper = static_cast<int>(std::floor(upperEdgeHz * binsPerHertz));
    const int lower = static_cast<int>(std::floor(lowerEdgeHz * binsPerHertz));
    binKernel_.assign(bins + 1, 0);
    kernelWindowLengths_.assign(bins + 1, 0);
    int counter = -1;
    int previousLength = -1;
    for (int j = 0; j <= bins; ++j) {
        float ramp = 1.0f;
        if (j <= lower) {
            // If both edges fall in the same bin, this branch takes it and the division below is
            // never reached with a zero divisor.
            ramp = 0.0f;
        } else if (j <= upper) {
            ramp = static_cast<float>(j - lower) / static_cast<float>(upper - lower);
        }
        int length =
            static_cast<int>(static_cast<float>(frameLength) + ramp * static_cast<float>(shortLength - frameLength));
        // An odd length has a middle sample, which placeZeroPhase can put exactly at index 0.
        if (length % 2 == 0)
            ++length;
        length = std::clamp(length, 1, frameWindowCapacity);
        // The ramp moves in one direction, so equal lengths are adjacent, and comparing with the
        // previous bin is enough to share one kernel among them.
        if (length != previousLength) {
            ++counter;
            kernelWindowLengths_[counter] = length;
            previousLength = length;
        }
        binKernel_[j] = counter;
    }
    kernelCount_ = counter + 1;
    const bool complexKernels = type == WindowType::WarpedCosine4;
    // Complex rows interleave real and imaginary parts. compute works out the same row width and
    // must stay in step with this.
    const int rowFloats = complexKernels ? 2 * kernelLength_ : kernelLength_;
    kernels_.assign(static_cast<std::size_t>(kernelCount_) * rowFloats, 0.0f);
    for (int i = 0; i < kernelCount_; ++i) {
        const int length = kernelWindowLengths_[i];
        makeWindowWith<Traits>(length, type, windowScratch_.data());
        // The window itself is the signal here, hence the null window. Using the frame's transform
        // size makes kernel bins and spectrum bins line up.
        placeZeroPhase(windowScratch_.data(), nullptr, length, kernelSpectrum_.data(), size);
        fft_.forward(kernelSpectrum_.data(), size);
        float* row = kernels_.data() + static_cast<std::size_t>(i) * rowFloats;
        for (int k = 0; k < kernelLength_; ++k) {
            const Bin w = packedBin(kernelSpectrum_.data(), std::abs(k - halfKernel_), bins);
            if (complexKernels) {
                row[2 * k] = w.re / oversampling;
                // A real window's spectrum at -m is the conjugate of that at m. Position k is
                // multiplied with bin j - halfKernel_ + k, so the convolution needs the window at
                // halfKernel_ - k, which is negative past the centre and flips the sign.
                row[2 * k + 1] = (k < halfKernel_ ? w.im : -w.im) / oversampling;
            } else {
                row[k] = w.re / oversampling;
            }
        }
    }
}

template <class Traits>
int BasicMultiResolutionSpectrum<Traits>::compute(const float* samples, int frameLength, WindowType type,
                                                  std::vector<float>& power, int& bins, std::vector<float>* spectrum,
                                                  float oversampling, float sampleRate) {
    // The negated comparisons also reject NaN. A refused call is recognised by bins being 0, since
    // the return value is 0 either way.
    if (frameLength < 2 || frameLength > frameWindowCapacity || !(oversampling > 0.0f) || !(sampleRate > 0.0f)) {
        bins = 0;
        return 0;
    }
    // cachedLength_ is updated further down, after buildKernels, because the kernel check there
    // has to see the same change of length.
    if (frameLength != cachedLength_)
        makeWindowWith<Traits>(frameLength, WindowType::Rectangle, frameWindow_.data());
    const int size = transformSize(frameLength, oversampling);
    const int binCount = size / 2;
    float* working = internalSpectrum_.data();
    // A caller's vector serves as the working buffer and ends up holding the convolved spectrum.
    // Vectors grow but are not shrunk, so the valid length follows from bins, not from size().
    if (spectrum != nullptr) {
        if (spectrum->size() < static_cast<std::size_t>(size))
            spectrum->resize(size);
        working = spectrum->data();
    }
    if (power.size() < static_cast<std::size_t>(binCount + 1))
        power.resize(binCount + 1);

    placeZeroPhase(samples, frameWindow_.data(), frameLength, working, size);
    fft_.forward(working, size);

    if (frameLength != cachedLength_ || type != cachedType_ || oversampling != cachedOversampling_) {
        buildKernels(frameLength, type, oversampling, sampleRate, size, binCount);
        cachedLength_ = frameLength;
        cachedType_ = type;
        cachedOversampling_ = oversampling;
    }

    const bool complexKernels = type == WindowType::WarpedCosine4;
    const int rowFloats = complexKernels ? 2 * kernelLength_ : kernelLength_;
    // A separate buffer is needed because each output bin reads unconvolved neighbours from
    // working. kernelSpectrum_ is free again once the kernels are built.
    float* convolved = kernelSpectrum_.data();
    for (int j = 0; j <= binCount; ++j) {
        const float* row = kernels_.data() + static_cast<std::size_t>(binKernel_[j]) * rowFloats;
        float re = 0.0f;
        float im = 0.0f;
        // A kernel that lies among the complex bins reads them in a row: the same sums in the same order
        // without the reflections and the real DC and Nyquist bins that only its ends may meet.
        const int first = j - halfKernel_;
        // With 41 values and 512 bins this holds for j from 21 to 491. The last bin read is first
        // + kernelLength_ - 1, one short of Nyquist at most.
        if (first >= 1 && first + kernelLength_ <= binCount) {
            const float* x = working + 2 * first;
            if (complexKernels) {
                for (int k = 0; k < kernelLength_; ++k) {
                    re += row[2 * k] * x[2 * k] - row[2 * k + 1] * x[2 * k + 1];
                    im += row[2 * k] * x[2 * k + 1] + row[2 * k + 1] * x[2 * k];
                }
            } else {
                for (int k = 0; k < kernelLength_; ++k) {
                    re += row[k] * x[2 * k];
                    im += row[k] * x[2 * k + 1];
                }
            }
            storeConvolvedBin(convolved, j, binCount, re, im);
            continue;
        }
        for (int k = 0; k < kernelLength_; ++k) {
            int m = std::abs(j - halfKernel_ + k);
            // For very short transforms the reflected index can turn negative, and packedBin then
            // yields zero.
            if (m > binCount)
                m = size - m;  // reflected, without conjugation
            const Bin x = packedBin(working, m, binCount);
            if (complexKernels) {
                re += row[2 * k] * x.re - row[2 * k + 1] * x.im;
                im += row[2 * k] * x.im + row[2 * k + 1] * x.re;
            } else {
                re += row[k] * x.re;
                im += row[k] * x.im;
            }
        }
        storeConvolvedBin(convolved, j, binCount, re, im);
    }
    std::copy_n(convolved, size, working);
    packedPower(working, binCount, power.data());
    bins = binCount;
    return 0;
}

// The member templates are defined in this source file, so a new traits type needs its own line
// here to link.
template class BasicMultiResolutionSpectrum<TransRTTraits>;
template class BasicMultiResolutionSpectrum<F0RTTraits>;

}  // namespace kestrane::signal
