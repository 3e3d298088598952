/*
 * Checks the radix-2 complex and real transforms and two packed real engines against FFTW and
 * hand-worked spectra. The tests reach one shared radix-2 object through radix2(). Transforms work
 * in place, so reference values or copies of the input are taken first. The raw real transform
 * uses a positive exponent, while the packed engines follow FFTW's negative one.
 */
#include "kestrane/signal/PackedRealFft.hpp"
#include "kestrane/signal/Radix2Fft.hpp"

#include "RandomSignal.hpp"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace kestrane::signal;

namespace radix2_fft_test {

// Built on the first call and kept until the program ends, so the tests share one engine.
const Radix2PackedFft& radix2() {
    static const auto engine = std::make_unique<Radix2PackedFft>();
    return *engine;
}

// The standard-sign packed spectrum of single-precision FFTW, the peer both engines answer to.
std::vector<float> fftwPacked(const std::vector<float>& samples) {
    const int n = static_cast<int>(samples.size());
    std::vector<float> in = samples;
    std::vector<std::complex<float>> out(n / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays, so in can be filled beforehand; other
    // planner modes may overwrite it.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftwf_complex*>(out.data()), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<float> packed(n);
    // Bins 0 and n/2 of a real signal have no imaginary part, so both fit in the first pair. With
    // n = 8, slots 0 and 1 hold bins 0 and 4, and slots 2 to 7 hold bins 1 to 3.
    packed[0] = out[0].real();
    packed[1] = out[n / 2].real();
    for (int k = 1; k < n / 2; ++k) {
        packed[2 * k] = out[k].real();
        packed[2 * k + 1] = out[k].imag();
    }
    return packed;
}

TEST(Radix2Fft, ComplexTransformMatchesFftwInBothDirections) {
    const CRadix2Fft& fft = radix2().engine();
    for (int n = 2; n <= 65536; n *= 2) {
        for (const int sign : {1, -1}) {
            std::vector<float> data = randomValues(2 * n, static_cast<unsigned>(n));
            std::vector<std::complex<float>> in(n), out(n);
            for (int j = 0; j < n; ++j)
                in[j] = {data[2 * j], data[2 * j + 1]};
            // FFTW_BACKWARD is the positive exponent, matching sign 1. FFTW applies no 1/n factor
            // in either direction, so complexTransform must not either.
            fftwf_plan plan = fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(in.data()),
                                                reinterpret_cast<fftwf_complex*>(out.data()),
                                                sign > 0 ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
            fftwf_execute(plan);
            fftwf_destroy_plan(plan);
            fft.complexTransform(data.data(), n, sign);
            // Random output grows with the square root of n and rounding builds up over the
            // stages: about 9e-6 at n = 2 and 0.016 at n = 65536.
            const float tolerance = 4e-6f * std::sqrt(float(n)) * std::log2(float(n) + 1.0f);
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(data[2 * k], out[k].real(), tolerance) << n << " " << k;
                ASSERT_NEAR(data[2 * k + 1], out[k].imag(), tolerance) << n << " " << k;
            }
        }
    }
}

TEST(Radix2Fft, RealTransformFollowsItsLayoutAndInverts) {
    const CRadix2Fft& fft = radix2().engine();
    std::vector<float> eight{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<float> original = eight;
    // The length argument is half the number of floats, and the round trip leaves that factor in
    // the data: 1 to 8 come back as 4 to 32.
    fft.realTransform(eight.data(), 4, 1);
    fft.realTransform(eight.data(), 4, -1);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(eight[i], 4.0f * original[i], 1e-5f);

    std::vector<float> impulse(16, 0.0f);
    impulse[0] = 1.0f;
    fft.realTransform(impulse.data(), 8, 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(impulse[i], i < 2 || i % 2 == 0 ? 1.0f : 0.0f) << i;

    // The engine's own exponent is positive: a sine shows a positive imaginary part at its bin.
    std::vector<float> sine(64);
    for (int j = 0; j < 64; ++j)
        sine[j] = float(std::sin(2.0 * std::numbers::pi * 5 * j / 64));
    fft.realTransform(sine.data(), 32, 1);
    // Five cycles over 64 samples land in bin 5, whose imaginary part is slot 2 * 5 + 1 = 11, with
    // height 64 / 2 = 32.
    EXPECT_NEAR(sine[11], 32.0f, 1e-4f);
}

// Both packed engines against FFTW on random data for every transform size the library uses.
TEST(PackedRealFft, BothEnginesGiveFftwsPackedSpectrumAndInvertForEverySize) {
    const SplitRadixPackedFft splitRadix;
    for (int n = 4; n <= 131072; n *= 2) {
        const std::vector<float> samples = randomValues(n, static_cast<unsigned>(3 * n));
        const std::vector<float> expected = fftwPacked(samples);
        double squares = 0.0;
        for (const float value : expected)
            squares += double(value) * value;
        const double tolerance = 1e-5 * std::sqrt(squares / n) * std::log2(double(n));
        for (const bool useSplitRadix : {true, false}) {
            std::vector<float> data = samples;
            useSplitRadix ? splitRadix.forward(data.data(), n) : radix2().forward(data.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(data[i], expected[i], tolerance) << n << " " << i << " " << useSplitRadix;
            // The packed inverse restores the samples unscaled, unlike realTransform above, which
            // leaves a gain of half the length.
            useSplitRadix ? splitRadix.inverse(data.data(), n) : radix2().inverse(data.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(data[i], samples[i], 2e-5) << n << " " << i << " " << useSplitRadix;
        }
    }
}

TEST(PackedRealFft, ShortFramesFollowTheirFixedRules) {
    const SplitRadixPackedFft splitRadix;
    struct Case {
        std::vector<float> samples;
        std::vector<float> spectrum;
    };
    // The pair {3, 5} has only the DC and Nyquist slots: sum 8 and difference -2.
    const std::vector<Case> cases{
        {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0, 1, 0}},
        {{1, 1, 1, 1, 1, 1, 1, 1}, {8, 0, 0, 0, 0, 0, 0, 0}},
        {{3, 5}, {8, -2}},
    };
    for (const Case& c : cases) {
        for (const bool useSplitRadix : {true, false}) {
            std::vector<float> data = c.samples;
            const int n = static_cast<int>(data.size());
            useSplitRadix ? splitRadix.forward(data.data(), n) : radix2().forward(data.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(data[i], c.spectrum[i], 1e-6f) << i;
            useSplitRadix ? splitRadix.inverse(data.data(), n) : radix2().inverse(data.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(data[i], c.samples[i], 1e-6f) << i;
        }
    }
}

}  // namespace radix2_fft_test
