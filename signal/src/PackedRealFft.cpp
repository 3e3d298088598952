/*
 * Gives two FFT engines one packed real format, transformed in place: slot 0 holds the DC term,
 * slot 1 the Nyquist term, and slots 2k and 2k + 1 the real and imaginary parts of bin k.
 * `inverse` undoes the steps of `forward` in reverse order and then scales by 2 / n.
 */
#include "kestrane/signal/PackedRealFft.hpp"

namespace kestrane::signal {

namespace {

// The engines' exponent is positive: the standard sign negates every imaginary slot.
void negateImaginaryParts(float* a, int half) {
    for (int k = 1; k < half; ++k)
        a[2 * k + 1] = -a[2 * k + 1];
}

void scaleInverse(float* a, int n) {
    const auto reciprocal = static_cast<float>(1.0 / n);
    for (int i = 0; i < n; ++i)
        a[i] = a[i] * 2.0f * reciprocal;
}

}  // namespace

void SplitRadixPackedFft::forward(float* a, int n) const {
    const int half = n / 2;
    const int even = 2 * half;
    if (even >= 6) {
        fft_.cftfsub(even, a);
        fft_.rftfsub(even, a);
    } else if (even == 4) {
        fft_.cftfsub(4, a);
    }
    const float first = a[0];
    a[0] = first + a[1];
    a[1] = first - a[1];
    negateImaginaryParts(a, half);
}

void SplitRadixPackedFft::inverse(float* a, int n) const {
    negateImaginaryParts(a, n / 2);
    // Undoes the sum and difference made in `forward`: 3 and 1 were packed as 4 and 2, and (4 - 2)
    // / 2 = 1, then 4 - 1 = 3.
    a[1] = (a[0] - a[1]) / 2.0f;
    a[0] = a[0] - a[1];
    if (n >= 5) {
        fft_.rftbsub(n, a);
        fft_.cftbsub(n, a);
    } else if (n == 4) {
        fft_.cftbsub(4, a);
    }
    scaleInverse(a, n);
}

void Radix2PackedFft::forward(float* a, int n) const {
    const int half = n / 2;
    fft_.realTransform(a, half, 1);
    negateImaginaryParts(a, half);
}

void Radix2PackedFft::inverse(float* a, int n) const {
    const int half = n / 2;
    negateImaginaryParts(a, half);
    fft_.realTransform(a, half, -1);
    scaleInverse(a, n);
}

// `power` needs `bins` + 1 entries, because the Nyquist term moves from slot 1 to the end.
void packedPower(const float* packed, int bins, float* power) {
    power[0] = packed[0] * packed[0];
    power[bins] = packed[1] * packed[1];
    for (int k = 1; k < bins; ++k)
        power[k] = packed[2 * k] * packed[2 * k] + packed[2 * k + 1] * packed[2 * k + 1];
}

}  // namespace kestrane::signal
