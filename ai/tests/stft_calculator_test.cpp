/*
 * Checks the short-time spectrum against a transform computed separately in double precision, and
 * the mel spectrogram against known properties of its filter bank. Both calculators are used the
 * same way: compute takes one frame of samples, and the accessors then give the result of the
 * latest call.
 */
#include "kestrane/ai/MelSpectrogramCalculator.hpp"
#include "kestrane/ai/StftCalculator.hpp"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace stft_calculator_test {

using kestrane::ai::MelSpectrogramCalculator;
using kestrane::ai::StftCalculator;

// The unscaled forward transform of the periodic-Hann-windowed input, all in double precision.
std::vector<std::complex<double>> referenceSpectrum(const std::vector<float>& input) {
    const int n = static_cast<int>(input.size());
    std::vector<double> frame(input.size());
    for (int k = 0; k < n; ++k) {
        // Dividing by n rather than n - 1 is what makes the window periodic. With n - 1 the
        // reference would differ from the calculator in every bin with energy.
        frame[k] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / n)) * input[k];
    }
    std::vector<std::complex<double>> bins(n / 2 + 1);
    // FFTW_ESTIMATE leaves the arrays alone while planning, so the frame may be filled beforehand;
    // a measuring plan would overwrite it. The cast is sound because std::complex<double> has the
    // layout of fftw_complex.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, frame.data(), reinterpret_cast<fftw_complex*>(bins.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return bins;
}

TEST(StftCalculator, MatchesADoublePrecisionTransformAtEveryLength) {
    std::mt19937 generator(17);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    // 480 is the one length that is not a power of two.
    for (const std::size_t length : {32u, 480u, 1024u, 2048u}) {
        SCOPED_TRACE(length);
        StftCalculator calculator(length, length, length / 4);
        ASSERT_EQ(calculator.binCount(), length / 2 + 1);
        // Repeated calls with new noise on the same calculator would reveal anything left over
        // from the call before.
        for (int call = 0; call < 3; ++call) {
            std::vector<float> input(length);
            for (float& sample : input) {
                sample = noise(generator);
            }
            calculator.compute(input.data());
            const auto reference = referenceSpectrum(input);
            double peak = 0, worst = 0;
            for (std::size_t j = 0; j < reference.size(); ++j) {
                peak = std::max(peak, std::abs(reference[j]));
                const std::complex<double> ours(calculator.spectrum()[j].real(), calculator.spectrum()[j].imag());
                worst = std::max(worst, std::abs(ours - reference[j]));
            }
            // The allowed error grows with the peak and with log2 of the length, as rounding does
            // in a fast transform: at 1024 it is 2e-5 of the peak.
            EXPECT_LT(worst, 2e-6 * peak * std::log2(static_cast<double>(length))) << "call " << call;
        }
    }
}

TEST(StftCalculator, TheWindowIsPeriodicHannExactlySymmetric) {
    StftCalculator calculator(512, 512, 128);
    const auto& window = calculator.window();
    EXPECT_EQ(window[0], 0.0f);
    EXPECT_EQ(window[256], 1.0f);
    // Starts at 1 because index 0 has no mirror image. The pairs, such as 1 and 511, must be equal
    // to the last bit.
    for (std::size_t k = 1; k < 512; ++k) {
        EXPECT_EQ(window[k], window[512 - k]) << k;
        EXPECT_NEAR(window[k], 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / 512), 1e-7) << k;
    }
}

TEST(StftCalculator, ConstantAndSilentInputsGiveTheWindowsSumAndNothing) {
    StftCalculator calculator(512, 512, 128);
    const std::vector<float> ones(512, 1.0f);
    calculator.compute(ones.data());
    // The window is 0.5 - 0.5 cos. Its constant part sums to 0.5 * 512 = 256 in bin 0, and the
    // cosine puts -0.25 * 512 = -128 in bin 1.
    EXPECT_NEAR(calculator.spectrum()[0].real(), 256.0f, 1e-4);
    EXPECT_NEAR(calculator.spectrum()[1].real(), -128.0f, 1e-4);
    for (std::size_t j = 2; j < 257; ++j) {
        EXPECT_NEAR(std::abs(calculator.spectrum()[j]), 0.0f, 1e-4) << j;
    }
    const std::vector<float> zeros(512, 0.0f);
    calculator.compute(zeros.data());
    for (const auto& bin : calculator.spectrum()) {
        EXPECT_EQ(bin, std::complex<float>(0.0f, 0.0f));
    }
    EXPECT_THROW(StftCalculator(1024, 512, 128), std::invalid_argument);
}

TEST(MelSpectrogramCalculator, TheFilterBankIsTheSlaneyBankOverTheConfiguredRange) {
    MelSpectrogramCalculator mel(0, 8000, 80, 22050, 1024, 1024, 256);
    // 80 triangles need 82 points, because each one starts and ends at its neighbours' centres.
    ASSERT_EQ(mel.melPoints().size(), 82u);
    EXPECT_EQ(mel.melPoints().front(), 0.0f);
    EXPECT_NEAR(mel.melPoints().back(), 8000.0f, 0.01f);
    ASSERT_EQ(mel.filterBank().size(), 80u);
    ASSERT_EQ(mel.filterBank()[0].size(), 513u);
    EXPECT_EQ(mel.filterBank()[0][0], 0.0f);
    // Each triangle's area is 1: its weights summed over bins of 21.533 Hz come to 1 / 21.533.
    for (std::size_t band : {40u, 60u, 79u}) {  // wide enough for the bins to sample the triangle
        double area = 0;
        for (const float weight : mel.filterBank()[band]) {
            area += weight;
        }
        EXPECT_NEAR(area * 22050.0 / 1024.0, 1.0, 0.02) << band;
    }
    const std::vector<float> silence(1024, 0.0f);
    mel.compute(silence.data());
    for (const float value : mel.melValues()) {
        // The floor of 1e-5 keeps the logarithm finite for silence, at about -11.5.
        EXPECT_FLOAT_EQ(value, static_cast<float>(std::log(1e-5)));
    }
    EXPECT_NEAR(MelSpectrogramCalculator::melToHz(MelSpectrogramCalculator::hzToMel(3000.0f)), 3000.0f, 0.05f);
}

}  // namespace stft_calculator_test
