/*
 * Turns a block of samples into a windowed power spectrum, padding with zeros up to a power-of-two
 * transform. The window is kept between calls and rebuilt when length or type changes, so one
 * object must not run powerSpectrum on two threads at once.
 */
#include "kestrane/signal/Spectrum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kestrane::signal {

template <class Traits>
BasicSpectrum<Traits>::BasicSpectrum() : window_(windowCapacity, 0.0f) {}

template <class Traits>
int BasicSpectrum<Traits>::forwardFft(float* buffer, int length) const {
    fft_.forward(buffer, length);
    return 0;
}

template <class Traits>
int BasicSpectrum<Traits>::inverseFft(float* buffer, int length) const {
    fft_.inverse(buffer, length);
    return 0;
}

template <class Traits>
int BasicSpectrum<Traits>::transformSize(int length, float zeroPadding) {
    const float wanted = zeroPadding * static_cast<float>(length - 1) - 1.0f;
    const auto k = static_cast<unsigned>(std::clamp(wanted, 0.0f, float(largestTransform)));
    // Gives the smallest power of two above k: with zeroPadding 1, length 513 gives k = 511 and
    // size 512, length 514 gives 512 and 1024, before the clamp.
    const int size = 1 << std::bit_width(k);
    return std::clamp(size, 2, largestTransform);
}

template <class Traits>
int BasicSpectrum<Traits>::powerSpectrum(const float* samples, int length, WindowType type, std::vector<float>& power,
                                         int& bins, std::vector<float>& spectrum, float zeroPadding) {
    if (length < 2 || length > windowCapacity) {
        bins = 0;
        return 0;
    }
    if (length != windowLength_ || type != windowType_) {
        makeWindowWith<Traits>(length, type, window_.data());
        windowLength_ = length;
        windowType_ = type;
    }
    const int size = transformSize(length, zeroPadding);
    const int half = size / 2;
    // The caller's buffers only grow, so values past the current size may be left from an earlier
    // call.
    if (spectrum.size() < static_cast<std::size_t>(size))
        spectrum.resize(size);
    if (power.size() < static_cast<std::size_t>(half + 1))
        power.resize(half + 1);
    // At length 513 and size 512 the last sample is left out.
    const int used = std::min(size, length);
    for (int i = 0; i < used; ++i)
        spectrum[i] = window_[i] * samples[i];
    std::fill(spectrum.begin() + used, spectrum.begin() + size, 0.0f);
    fft_.forward(spectrum.data(), size);
    packedPower(spectrum.data(), half, power.data());
    bins = half;
    return 0;
}

template class BasicSpectrum<TransRTTraits>;
template class BasicSpectrum<F0RTTraits>;

}  // namespace kestrane::signal
