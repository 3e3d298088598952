/*
 * Checks a spectrum whose analysis window gets shorter as frequency rises, first through the
 * kernels chosen per bin, then through the powers it returns. Each call to compute() takes a
 * frame, fills the power vector and the bin count, and can also hand out the complex spectrum. The
 * LuTransRT and LuF0RT variants are run on the same input and must agree within a small tolerance.
 */
#include "kestrane/signal/MultiResolutionSpectrum.hpp"

#include "RandomSignal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace kestrane::signal;

// With 11025 / 1024, about 10.77 Hz per bin, bin 18 lies near 194 Hz and still has the full 705
// samples, while bin 19 near 205 Hz is already shorter. Bin 91 near 980 Hz has not yet reached
// 257, but bin 93 near 1001 Hz has.
TEST(MultiResolutionSpectrum, KernelsFollowTheFrequencyRamp) {
    auto spectrum = std::make_unique<LuTransRT::CMultiResolutionSpectrum>();
    const std::vector<float> frame = randomValues(705, 1);
    std::vector<float> power;
    int bins = 0;
    spectrum->compute(frame.data(), 705, WindowType::BlackmanHarris74, power, bins, nullptr, 1.0f, 11025.0f);
    EXPECT_EQ(bins, 512);
    EXPECT_EQ(spectrum->kernelLength(), 41);
    EXPECT_EQ(spectrum->kernelWindowLength(spectrum->binKernel(0)), 705);
    EXPECT_EQ(spectrum->kernelWindowLength(spectrum->binKernel(18)), 705);
    EXPECT_NE(spectrum->kernelWindowLength(spectrum->binKernel(19)), 705);
    EXPECT_NE(spectrum->kernelWindowLength(spectrum->binKernel(91)), 257);
    EXPECT_EQ(spectrum->kernelWindowLength(spectrum->binKernel(93)), 257);
    EXPECT_EQ(spectrum->kernelWindowLength(spectrum->binKernel(512)), 257);
    // The top bin uses the last kernel, so the kernel list ends with the shortest window.
    EXPECT_EQ(spectrum->binKernel(512), spectrum->kernelCount() - 1);
    // One kernel per distinct odd length between 705 and 257, each shared by neighbouring bins.
    for (int i = 1; i < spectrum->kernelCount(); ++i) {
        // Strictly falling lengths also rule out two kernels of the same length.
        EXPECT_LT(spectrum->kernelWindowLength(i), spectrum->kernelWindowLength(i - 1));
        EXPECT_EQ(spectrum->kernelWindowLength(i) % 2, 1);
    }
}

// A frame of 1025 samples stays at 1024 points instead of going up to 2048, while 705 is raised to
// 1024. The second argument scales the size: 2.0 doubles it.
TEST(MultiResolutionSpectrum, TransformSizes) {
    EXPECT_EQ(LuTransRT::CMultiResolutionSpectrum::transformSize(1025, 1.0f), 1024);
    EXPECT_EQ(LuF0RT::CMultiResolutionSpectrum::transformSize(1025, 1.0f), 1024);
    EXPECT_EQ(LuTransRT::CMultiResolutionSpectrum::transformSize(705, 1.0f), 1024);
    EXPECT_EQ(LuTransRT::CMultiResolutionSpectrum::transformSize(705, 2.0f), 2048);
}

TEST(MultiResolutionSpectrum, PowersAreSquaredMagnitudesAndSilenceGivesNone) {
    auto trans = std::make_unique<LuTransRT::CMultiResolutionSpectrum>();
    auto f0 = std::make_unique<LuF0RT::CMultiResolutionSpectrum>();
    for (const int type : {11, 15}) {
        std::vector<float> frame(1025);
        for (int i = 0; i < 1025; ++i)
            frame[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 300.0 * i / 16000.0));
        std::vector<float> power, spectrum, f0Power, f0Spectrum;
        int bins = 0, f0Bins = 0;
        trans->compute(frame.data(), 1025, WindowType(type), power, bins, &spectrum, 1.0f, 16000.0f);
        f0->compute(frame.data(), 1025, WindowType(type), f0Power, f0Bins, &f0Spectrum, 1.0f, 16000.0f);
        ASSERT_EQ(bins, 512);
        // The spectrum is packed: element 0 is the real value of bin 0 and element 1 that of the
        // top bin, neither having an imaginary part. The bins between follow as real and imaginary
        // pairs from element 2 on, so power holds bins + 1 values.
        EXPECT_FLOAT_EQ(power[0], spectrum[0] * spectrum[0]);
        EXPECT_FLOAT_EQ(power[bins], spectrum[1] * spectrum[1]);
        float peak = 0.0f;
        int peakBin = 0;
        for (int j = 1; j < bins; ++j) {
            ASSERT_FLOAT_EQ(power[j], spectrum[2 * j] * spectrum[2 * j] + spectrum[2 * j + 1] * spectrum[2 * j + 1]);
            // The tolerance is absolute for small powers and grows in proportion for large ones.
            ASSERT_NEAR(power[j], f0Power[j], 1e-4f * (1.0f + power[j])) << type << " " << j;
            if (power[j] > peak) {
                peak = power[j];
                peakBin = j;
            }
        }
        // 300 Hz at 16 kHz over 1024 points lies at bin 19.2.
        EXPECT_NEAR(peakBin, 19, 1) << type;
        // The power vector still holds the sine's result, so zeros show that it is overwritten and
        // not added to.
        const std::vector<float> silence(1025, 0.0f);
        trans->compute(silence.data(), 1025, WindowType(type), power, bins, nullptr, 1.0f, 16000.0f);
        for (int j = 0; j <= bins; ++j)
            ASSERT_EQ(power[j], 0.0f);
    }
}
