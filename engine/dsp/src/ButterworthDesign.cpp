/*
 * Designs Butterworth low-pass and high-pass filters as biquad sections and writes them into a
 * cascade. For each second-order section an analogue prototype pole is scaled to the cutoff,
 * mapped into the z-plane and turned into normalised coefficients; an odd order adds one
 * first-order section. placeButterworth fills a range of slots, once for a plain Butterworth and
 * twice for a Linkwitz-Riley filter.
 */
#include "kestrane/dsp/ButterworthDesign.hpp"

#include <cmath>
#include <complex>
#include <numbers>

namespace kestrane::dsp {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kPiF = std::numbers::pi_v<float>;

// The sign places the section's zeros: +1 puts them at Nyquist for a low-pass, -1 at DC for a
// high-pass.
float responseSign(FilterResponse response) { return response == FilterResponse::LowPass ? 1.0f : -1.0f; }

// Upper pole of a conjugate pair on the unit circle's left half, for k below order / 2. Order 4
// with k = 0 gives theta = pi/8 and about -0.383 + 0.924i. The two branches share the formula and
// differ only in double or float rounding.
std::complex<float> prototypePole(int order, int k, ButterworthArithmetic arithmetic) {
    if (arithmetic == ButterworthArithmetic::Crossover) {
        const double theta = (2.0 * k + 1.0) * kPi / (2.0 * order);
        return {static_cast<float>(-std::sin(theta)), static_cast<float>(std::cos(theta))};
    }
    const float theta = (2.0f * static_cast<float>(k) + 1.0f) * kPiF / (2.0f * static_cast<float>(order));
    return {-std::sin(theta), std::cos(theta)};
}

float firstOrderGainFactor(int order, ButterworthArithmetic arithmetic) {
    if (arithmetic == ButterworthArithmetic::Crossover)
        return static_cast<float>(std::pow(0.9977576939618501, 1.0 / order));
    return std::pow(0.99775773f, 1.0f / static_cast<float>(order));
}

}  // namespace

SectionCoefficients butterworthSecondOrderSection(FilterResponse response, int order, int k, float frequency,
                                                  float sampleRate, ButterworthArithmetic arithmetic) {
    const double fs = sampleRate;
    // Prewarping makes the bilinear transform land exactly on the requested cutoff: 12000 Hz at a
    // rate of 48000 becomes about 15279 Hz.
    const float warped = static_cast<float>(fs * (1.0 / kPi) * std::tan(kPi * frequency / fs));
    const float wc = static_cast<float>(2.0 * kPi * warped);

    const std::complex<float> s = prototypePole(order, k, arithmetic);
    // The high-pass pole is the reciprocal of the prototype's. This may flip its imaginary sign,
    // which is harmless because only the real part and the radius are used below.
    const std::complex<float> pole = response == FilterResponse::LowPass ? wc * s : std::complex<float>(wc) / s;

    const float u = 0.5f / sampleRate;
    const std::complex<float> z = (1.0f + u * pole) / (1.0f - u * pole);

    const float y = responseSign(response);
    SectionCoefficients c;
    c.a0 = 1.0f;
    c.a1 = -2.0f * z.real();
    const float radius = std::sqrt(z.real() * z.real() + z.imag() * z.imag());
    c.a2 = static_cast<float>(static_cast<double>(radius) * static_cast<double>(radius));
    // Scales the passband gain to 1, at DC for a low-pass and at Nyquist for a high-pass. Order 2
    // at a quarter of the rate has a1 = 0 and a2 of about 0.172, so m is about 0.293.
    const float m = ((c.a2 + y * c.a1) * 0.25f) + 0.25f;
    c.b0 = m;
    c.b1 = 2.0f * m * y;
    c.b2 = m;
    return c;
}

SectionCoefficients butterworthFirstOrderSection(FilterResponse response, int order, float frequency, float sampleRate,
                                                 ButterworthArithmetic arithmetic) {
    const float e = (2.0f / sampleRate) * frequency;
    // The high-pass is a low-pass mirrored about a quarter of the rate; flipping the signs of b1
    // and a1 through h mirrors it back.
    const float argument = response == FilterResponse::LowPass ? kPiF * 0.5f * e : kPiF * 0.5f * (1.0f - e);
    const float K = static_cast<float>(std::tan(static_cast<double>(argument)));
    const float g = firstOrderGainFactor(order, arithmetic);
    const float h = responseSign(response);

    SectionCoefficients c;
    c.b0 = K / (g + K);
    c.b1 = c.b0 * h;
    c.b2 = 0.0f;
    c.a0 = 1.0f;
    c.a1 = (K - g) / (K + g) * h;
    c.a2 = 0.0f;
    return c;
}

// Fills exactly `count` slots when the order fits, padding with identity sections so that no
// earlier design stays active. Sections past the range are dropped, and an odd order needs at
// least one slot. Order 3 in two slots gives one first-order and one second-order section.
void placeButterworth(BiquadCascade& cascade, std::size_t first, std::size_t count, FilterResponse response, int order,
                      float frequency, float sampleRate, ButterworthArithmetic arithmetic) {
    std::size_t slot = first;
    const std::size_t end = first + count;
    if (order % 2 == 1)
        cascade.setSection(slot++, butterworthFirstOrderSection(response, order, frequency, sampleRate, arithmetic));
    for (int k = 0; k < order / 2 && slot < end; ++k)
        cascade.setSection(slot++,
                           butterworthSecondOrderSection(response, order, k, frequency, sampleRate, arithmetic));
    while (slot < end)
        cascade.setSection(slot++, SectionCoefficients::identity());
}

void designLinkwitzRiley(BiquadCascade& cascade, FilterResponse response, int order, float frequency,
                         float sampleRate) {
    // Two equal Butterworth halves in series square the response, about 6 dB down at the cutoff.
    // Each half has two slots, enough for a half order of 4.
    const int butterworthOrder = order / 2;
    placeButterworth(cascade, 0, 2, response, butterworthOrder, frequency, sampleRate,
                     ButterworthArithmetic::Crossover);
    placeButterworth(cascade, 2, 2, response, butterworthOrder, frequency, sampleRate,
                     ButterworthArithmetic::Crossover);
}

void designButterworth(BiquadCascade& cascade, FilterResponse response, int order, float frequency, float sampleRate) {
    placeButterworth(cascade, 0, BiquadCascade::kSections, response, order, frequency, sampleRate,
                     ButterworthArithmetic::BassEnhancer);
}

}  // namespace kestrane::dsp
