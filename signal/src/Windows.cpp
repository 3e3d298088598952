/*
 * Fills a caller's buffer with a window of the chosen shape, scaled so that its values add up to
 * about 2. makeWindowWith handles the shortest lengths itself, lets a shape writer fill the buffer
 * with unscaled values, then passes their sum to normalise, which rescales in place. The sum is
 * taken in float for some shapes and in double for others, and the traits choose between dividing
 * and multiplying; both choices affect the last bits of the result.
 */
#include "kestrane/signal/Windows.hpp"

#include "kestrane/signal/NamespaceTraits.hpp"

#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace kestrane::signal {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double warpExponent = 1.946402604329978;

// Modified Bessel function of the first kind, order 0, by its power series (50 terms).
double besselI0(double y) {
    double sum = 0.0;
    double term = 1.0;  // (y/2)^k / k!
    for (int k = 0; k < 50; ++k) {
        // Each term is built from the one before, so no large power or factorial is ever formed; k
        // = 0 contributes 1.
        if (k > 0)
            term *= (y / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

// Divides by S/2 or multiplies by 2/S, as the namespace does, in the precision of the sum.
// A window with nothing but zeros (the two-point triangle and warped cosine) cannot be scaled to sum 2; it
// becomes the rectangle rather than a row of NaN.
template <class Sum>
Sum sumOf(const float* values, int length) {
    Sum sum = 0;
    for (int n = 0; n < length; ++n)
        sum += values[n];
    return sum;
}

template <class Traits, class Sum>
void normalise(float* out, int length, Sum sum) {
    // The buffer is summed again because the warped shape clears its end points after taking its
    // sum, so a positive sum can come with an all-zero buffer. The negated comparisons also catch
    // NaN.
    if (!(sum > Sum(0)) || !(sumOf<double>(out, length) > 0.0)) {
        for (int n = 0; n < length; ++n)
            out[n] = 2.0f / length;
        return;
    }
    for (int n = 0; n < length; ++n) {
        if constexpr (Traits::windowDividesByHalfSum) {
            out[n] = static_cast<float>(out[n] / (sum / Sum(2)));
        } else {
            out[n] = static_cast<float>(out[n] * (Sum(2) / sum));
        }
    }
}

// a0 - a1 cos θ + a2 cos 2θ - a3 cos 3θ with single-precision coefficients, evaluated in double.
double cosineSum(const std::array<float, 4>& a, double theta) {
    return double(a[0]) - double(a[1]) * std::cos(theta) + double(a[2]) * std::cos(2.0 * theta) -
           double(a[3]) * std::cos(3.0 * theta);
}

// The angle runs from 0 to 2π with both ends included, which needs a length of at least 2.
void writeCosineSum(const std::array<float, 4>& a, int length, float* out) {
    for (int n = 0; n < length; ++n)
        out[n] = static_cast<float>(cosineSum(a, twoPi * n / (length - 1)));
}

double kaiserAlpha(WindowType type) {
    switch (type) {
        case WindowType::Kaiser17: return 1.7;
        case WindowType::Kaiser18: return 1.8;
        case WindowType::Kaiser19: return 1.9;
        case WindowType::Kaiser20: return 2.0;
        case WindowType::Kaiser25: return 2.5;
        case WindowType::Kaiser30: return 3.0;
        default: return 3.5;
    }
}

// Writes the upper half from the centre outwards, then mirrors it. Length 5 fills indices 2 to 4
// with ratios 0, 0.4 and 0.8; length 4 fills 2 and 3 with 0 and 0.5, so its two middle values are
// equal. The ratio stays below 1, which keeps the square root real.
void writeKaiser(double alpha, int length, float* out) {
    const double x = std::numbers::pi * alpha;
    const double scale = besselI0(x);
    const int middle = length / 2;
    const int last = length % 2 == 1 ? middle : middle - 1;
    for (int c = 0; c <= last; ++c) {
        const double ratio = 2.0 * c / length;
        out[middle + c] = static_cast<float>(besselI0(x * std::sqrt(1.0 - ratio * ratio)) / scale);
    }
    for (int k = 0; k < middle; ++k)
        out[k] = out[length - 1 - k];
}

// Length 5 gives 0, 0.5, 1, 0.5, 0 and length 4 gives 0, 0.5, 0.5, 0: an even length never reaches
// 1.
void writeTriangle(int length, float* out) {
    if (length % 2 == 1) {
        for (int n = 0; n <= (length - 1) / 2; ++n)
            out[n] = out[length - 1 - n] = 2.0f * n / (length - 1);
    } else {
        for (int n = 0; n < length / 2; ++n)
            out[n] = out[length - 1 - n] = 2.0f * n / length;
    }
}

// Entries are a0 to a3 of cosineSum. Except in cosine4, they add up to 1, which is the height at θ
// = π before scaling.
constexpr std::array<float, 4> hamming{0.54f, 0.46f, 0.0f, 0.0f};
constexpr std::array<float, 4> blackmanHarris61{0.44959f, 0.49364f, 0.05677f, 0.0f};
constexpr std::array<float, 4> blackmanHarris67{0.42323f, 0.49755f, 0.07922f, 0.0f};
constexpr std::array<float, 4> cosine4{0.47f, 0.45f, -0.01f, 0.01f};
constexpr std::array<float, 4> blackmanHarris74{0.40217f, 0.49703f, 0.09892f, 0.00188f};
constexpr std::array<float, 4> blackmanHarris92{0.35875f, 0.48829f, 0.14128f, 0.01168f};

}  // namespace

template <class Traits>
void makeWindowWith(int length, WindowType type, float* out) {
    if (length <= 0)
        return;
    if (length == 1) {
        out[0] = 2.0f;
        return;
    }
    switch (type) {
        case WindowType::Hamming:
            writeCosineSum(hamming, length, out);
            normalise<Traits>(out, length, sumOf<float>(out, length));
            return;
        case WindowType::Cosine4:
            writeCosineSum(cosine4, length, out);
            normalise<Traits>(out, length, sumOf<float>(out, length));
            return;
        case WindowType::Kaiser17:
        case WindowType::Kaiser18:
        case WindowType::Kaiser19:
        case WindowType::Kaiser20:
        case WindowType::Kaiser25:
        case WindowType::Kaiser30:
        case WindowType::Kaiser35:
            writeKaiser(kaiserAlpha(type), length, out);
            normalise<Traits>(out, length, sumOf<double>(out, length));
            return;
        case WindowType::Triangle:
            writeTriangle(length, out);
            normalise<Traits>(out, length, sumOf<float>(out, length));
            return;
        case WindowType::Rectangle:
            for (int n = 0; n < length; ++n)
                out[n] = 1.0f;
            normalise<Traits>(out, length, sumOf<float>(out, length));
            return;
        case WindowType::WarpedCosine4: {
            for (int n = 0; n < length; ++n) {
                // The exponent makes the angle start slowly, so the peak at θ = π falls about 70 %
                // of the way through the window instead of at its middle.
                const double warped = twoPi * std::pow(double(n) / (length - 1), warpExponent);
                out[n] = static_cast<float>(cosineSum(cosine4, warped));
            }
            // Taken before the ends are cleared, so whatever rounding left there still counts in
            // the scale.
            const float sum = sumOf<float>(out, length);
            out[0] = 0.0f;
            out[length - 1] = 0.0f;
            normalise<Traits>(out, length, sum);
            return;
        }
        case WindowType::BlackmanHarris67: writeCosineSum(blackmanHarris67, length, out); break;
        case WindowType::BlackmanHarris74: writeCosineSum(blackmanHarris74, length, out); break;
        case WindowType::BlackmanHarris92: writeCosineSum(blackmanHarris92, length, out); break;
        // Serves every type without a case of its own.
        default: writeCosineSum(blackmanHarris61, length, out); break;
    }
    normalise<Traits>(out, length, sumOf<double>(out, length));
}

// The template body lives in this source file, so callers can link only against the traits
// instantiated here.
template void makeWindowWith<TransRTTraits>(int, WindowType, float*);
template void makeWindowWith<F0RTTraits>(int, WindowType, float*);

}  // namespace kestrane::signal
