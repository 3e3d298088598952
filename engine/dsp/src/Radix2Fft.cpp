/*
 * Transforms interleaved complex samples in place: a bit-reversal reorder comes first, then one
 * pass of butterflies for each doubling of the span. The sign sets which way the twiddles turn,
 * and the result is not scaled. A separate helper turns a float into a nearby power of two within
 * bounds, using the same rounded logarithm that counts the passes.
 */
#include "kestrane/dsp/Radix2Fft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace kestrane::core::nodes {
namespace {

constexpr float log2OfE = 1.442695f;

// Base-2 logarithm plus one half, in single precision; truncating it rounds to the nearest exponent.
float halfUpLog2(float value) noexcept { return std::log(value) * log2OfE + 0.5f; }

bool isPowerOfTwo(int length) noexcept { return length >= 2 && (length & (length - 1)) == 0; }

// Indices count floats, so bit 1 is never set and pairs move together. With length 8, i = 2 (pair
// 1) gives j = 8 (pair 4). The first and last pairs reverse to themselves and are skipped, and i <
// j keeps a pair from being swapped back.
void bitReversePermute(float* buffer, int length) {
    const int floats = 2 * length;
    for (int i = 2; i < floats - 2; i += 2) {
        int j = 0;
        for (int bit = 2; bit < floats; bit <<= 1) {
            if ((i & bit) != 0) {
                ++j;
            }
            j <<= 1;
        }
        if (i < j) {
            std::swap(buffer[i], buffer[j]);
            std::swap(buffer[i + 1], buffer[j + 1]);
        }
    }
}

}  // namespace

void radix2Fft(float* buffer, int length, int sign) {
    if (!isPowerOfTwo(length)) {
        throw std::invalid_argument("The radix-2 FFT takes only powers of two");
    }
    bitReversePermute(buffer, length);
    const int floats = 2 * length;
    // The added half matters here: the logarithm of 8 may come out just under 3, and plain
    // truncation would then lose a stage.
    const auto stages = static_cast<int>(halfUpLog2(static_cast<float>(length)));
    for (int stage = 0, span = 2; stage < stages; ++stage) {
        span <<= 1;
        const int halfSpan = span >> 1;
        const double angle = std::numbers::pi / (halfSpan >> 1);
        const float stepReal = std::cos(static_cast<float>(angle));
        const float stepImaginary = static_cast<float>(sign) * std::sin(static_cast<float>(angle));
        float twiddleReal = 1.0f;
        float twiddleImaginary = 0.0f;
        for (int j = 0; j < halfSpan; j += 2) {
            for (int i = j; i < floats; i += span) {
                float* const upper = buffer + i;
                float* const lower = upper + halfSpan;
                const float productReal = lower[0] * twiddleReal - lower[1] * twiddleImaginary;
                const float productImaginary = lower[0] * twiddleImaginary + lower[1] * twiddleReal;
                lower[0] = upper[0] - productReal;
                lower[1] = upper[1] - productImaginary;
                upper[0] += productReal;
                upper[1] += productImaginary;
            }
            // The old real part is still needed for the imaginary line, so the new one waits in a
            // temporary.
            const float nextReal = twiddleReal * stepReal - twiddleImaginary * stepImaginary;
            twiddleImaginary = twiddleReal * stepImaginary + twiddleImaginary * stepReal;
            twiddleReal = nextReal;
        }
    }
}

int nearestPowerOfTwo(float value, int minimum, int maximum) noexcept {
    // Written as a negation so that NaN also takes this branch.
    if (!(value > 0.0f)) {
        return minimum;
    }
    const float exponent = halfUpLog2(value);
    // Keeps the shift below within an int, and sends infinity to the maximum. The rounding is on
    // the exponent: 1400 gives 1024, but 1500 gives 2048.
    if (exponent >= 30.0f) {
        return maximum;
    }
    return std::clamp(1 << std::max(0, static_cast<int>(exponent)), minimum, maximum);
}

}  // namespace kestrane::core::nodes
