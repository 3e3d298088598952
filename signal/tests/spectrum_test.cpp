/*
 * Runs the same input through the two CSpectrum classes, LuTransRT and LuF0RT, and requires
 * matching results. Transform sizes are checked first, then power spectra under several windows,
 * then forward and inverse transforms, which work in place and must return the input unscaled.
 */
#include "kestrane/signal/Spectrum.hpp"

#include "RandomSignal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace kestrane::signal;

TEST(Spectrum, TransformSizeRules) {
    struct Case {
        int length;
        float zeroPadding;
        int size;
    };
    // A length of 1025 fits 1024 points, one above a power of two, while 176 rounds up to 256. The
    // last case asks for 400000 points and is held at 131072.
    for (const Case& c :
         std::vector<Case>{{1025, 1.0f, 1024}, {1025, 2.0f, 2048}, {176, 1.0f, 256}, {100000, 4.0f, 131072}}) {
        EXPECT_EQ(LuTransRT::CSpectrum::transformSize(c.length, c.zeroPadding), c.size) << c.length;
        EXPECT_EQ(LuF0RT::CSpectrum::transformSize(c.length, c.zeroPadding), c.size) << c.length;
    }
}

// A cosine of amplitude 1 on a bin shows power 1 there, and the two namespaces agree on every bin.
TEST(Spectrum, PowerSpectrumOfACosineAndAgreementOfTheNamespaces) {
    LuTransRT::CSpectrum trans;
    LuF0RT::CSpectrum f0;
    std::vector<float> samples(1025);
    // The period divides 1024, not 1025, so the last sample repeats the first and the tone sits
    // exactly on bin 10.
    for (int i = 0; i < 1025; ++i)
        samples[i] = float(std::cos(2.0 * std::numbers::pi * 10.0 * i / 1024.0));
    std::vector<float> transPower, transSpectrum, f0Power, f0Spectrum;
    int transBins = 0, f0Bins = 0;
    for (const int type : {10, 11, 0, 4}) {
        trans.powerSpectrum(samples.data(), 1025, WindowType(type), transPower, transBins, transSpectrum, 1.0f);
        f0.powerSpectrum(samples.data(), 1025, WindowType(type), f0Power, f0Bins, f0Spectrum, 1.0f);
        EXPECT_EQ(transBins, 512);
        EXPECT_EQ(f0Bins, 512);
        EXPECT_NEAR(transPower[10], 1.0f, 0.01f) << type;
        // The bin count of 512 leaves out Nyquist, yet the power vectors hold it at index 512, so
        // the loop includes it.
        for (int k = 0; k <= 512; ++k)
            ASSERT_NEAR(transPower[k], f0Power[k], 1e-5f * (1.0f + transPower[k])) << k;
    }
    // Twice the factor: 2048 points, the window's 1025 values then zeros.
    trans.powerSpectrum(samples.data(), 1025, WindowType::Rectangle, transPower, transBins, transSpectrum, 2.0f);
    EXPECT_EQ(transBins, 1024);
    EXPECT_EQ(transSpectrum.size(), 2048u);
}

TEST(Spectrum, InverseUndoesForwardInBothNamespaces) {
    LuTransRT::CSpectrum trans;
    LuF0RT::CSpectrum f0;
    for (const int n : {2, 8, 256, 4096}) {
        const std::vector<float> input = randomValues(n, 9);
        std::vector<float> a = input, b = input;
        trans.forwardFft(a.data(), n);
        f0.forwardFft(b.data(), n);
        // The forward results are compared before the inverses overwrite them.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(a[i], b[i], 1e-4f * std::sqrt(float(n)));
        trans.inverseFft(a.data(), n);
        f0.inverseFft(b.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(a[i], input[i], 1e-5f);
            ASSERT_NEAR(b[i], input[i], 1e-5f);
        }
    }
}
