// The mel feature calculator: its configurations, windows and kernel bank, and its frames against an
// independent double-precision computation.
#include "kestrane/signal/MelFeatureCalculator.hpp"

#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "RandomSignal.hpp"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

using kestrane::signal::MelFeatureCalculator;

namespace mel_feature_calculator_test {

// The set-ups are filled in by position, so the order of these fields is part of every initialiser
// below and must not change on its own.
struct Configuration {
    int rate, fftSize, windowLength;
    float low, high;
    int bands, mode, normalise, variableResolution, weighting;
};

// Of the four named set-ups this is the one with variableResolution at 1, which selects the kernel
// bank in place of a single fixed window.
constexpr Configuration pitchNetwork{24000, 1024, 1024, 5.0f, 7000.0f, 150, 0, 1, 1, 0};
constexpr Configuration mfcc24k{24000, 1024, 1024, 20.0f, 8000.0f, 128, 0, 0, 0, 1};
constexpr Configuration melSpectrum24k{24000, 1024, 1024, 10.0f, 11666.0f, 93, 0, 1, 0, 0};
// The window is shorter than the FFT here, so 1440 samples are followed by 608 zeros in the
// reference transform.
constexpr Configuration mfcc32k{32000, 2048, 1440, 20.0f, 8000.0f, 128, 0, 0, 0, 1};

// Two settings are the same for all set-ups that pass through here: 0.005 and the floor of -140
// dB, which as an amplitude is 10^(-140/20) = 1e-7.
void configure(MelFeatureCalculator& calculator, const Configuration& s) {
    calculator.configure(s.rate, 0.005f, s.fftSize, s.windowLength, -140.0f, s.low, s.high, s.bands, s.mode,
                         s.normalise, s.variableResolution, s.weighting);
}

std::vector<float> sine(int count, int rate, double hz, double amplitude) {
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return out;
}

// Band levels of a Hann-windowed frame in double precision: FFTW's transform, the calculator's filterbank.
std::vector<double> referenceBandLevels(const MelFeatureCalculator& calculator, const float* frame) {
    const int n = calculator.fftSize();
    // A window longer than the FFT is cut to the FFT size, and a shorter one leaves zeros behind
    // it.
    const int used = std::min(n, calculator.windowLength());
    std::vector<double> in(n, 0.0);
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (int i = 0; i < used; ++i) {
        // Dividing by used - 1 gives the symmetric Hann window, with zero at both ends. Dividing
        // by used would give the periodic form and small differences in every band.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (used - 1));
        in[i] = hann * frame[i];
    }
    // With FFTW_ESTIMATE the planner leaves the arrays untouched, so the input may be filled
    // first. FFTW_MEASURE would overwrite it while planning.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // The gain and the filterbank are taken from the calculator, so this reference tests the
    // window, transform and summing but not the stored filters. With mfcc24k the gain is 1 and the
    // scale 1024 * 1 / 1024 = 1.
    const double scale = calculator.windowLength() * static_cast<double>(calculator.gain()) / n;
    std::vector<double> levels(calculator.melBandCount());
    for (int b = 0; b < calculator.melBandCount(); ++b) {
        double sum = 0.0;
        for (int k = 0; k <= n / 2; ++k)
            sum += calculator.filterbank(k, b) * std::abs(out[k]) * scale;
        // Magnitudes are summed, not powers, hence the factor 20. The lower limit of 1e-7 keeps
        // the logarithm finite and puts an empty band at -140 dB.
        levels[b] = 20.0 * std::log10(std::max(1e-7, sum));
    }
    return levels;
}

// The DCT-II of the log mel amplitudes, orthonormally scaled, written out with plain loops in double
// precision. The coefficients are defined with the angle rounded to float (the voices were trained on
// them), and that rounding alone moves the high coefficients by up to about 1.5e-4 from the exact DCT, so
// the reference rounds its angles the same way and computes everything else exactly.
std::vector<double> referenceMfcc(const std::vector<double>& levels) {
    const int count = static_cast<int>(levels.size());
    std::vector<double> logs(count), out(count);
    // The level goes from decibels back to amplitude, then to a natural logarithm. The 1e-5 limits
    // how low silence can go: -140 dB gives ln(1e-7 + 1e-5), about -11.5.
    for (int i = 0; i < count; ++i)
        logs[i] = std::log(std::pow(10.0, levels[i] / 20.0) + 1e-5);
    const double step = static_cast<float>(std::numbers::pi) / static_cast<float>(count);
    for (int k = 0; k < count; ++k) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += std::cos(static_cast<float>((i + 0.5) * step * k)) * logs[i];
        // The factor is the same for every k, the first included; with 128 bands it is 2 / 16 =
        // 0.125.
        out[k] = sum * 2.0 / std::sqrt(2.0 * count);
    }
    return out;
}

struct FrameErrors {
    double mfcc = 0.0;      // largest coefficient difference to the plain-loop DCT of the same levels
    double levelsDb = 0.0;  // largest band level difference to the double-precision levels, where those
                            // stand above single precision's noise floor
};

// Every frame of `signal`, hop 120.
FrameErrors largestErrors(const Configuration& setup, const std::vector<float>& signal) {
    MelFeatureCalculator calculator;
    configure(calculator, setup);
    std::vector<float> bands(setup.bands), coefficients(setup.bands);
    FrameErrors errors;
    // Only whole windows are taken: 6000 samples with a window of 1024 give 42 frames. A signal
    // shorter than one window gives none and returns errors of 0, so callers must pass enough
    // samples.
    for (std::size_t start = 0; start + setup.windowLength <= signal.size(); start += 120) {
        const float* frame = signal.data() + start;
        calculator.computeMelSpectrum(frame, bands.data());
        // The levels are copied out first because computeMfcc replaces the contents of bands with
        // log amplitudes.
        const std::vector<double> levels(bands.begin(), bands.end());
        calculator.computeMfcc(bands.data(), coefficients.data());
        const auto expected = referenceMfcc(levels);
        for (int k = 0; k < setup.bands; ++k)
            errors.mfcc = std::max(errors.mfcc, std::abs(coefficients[k] - expected[k]));
        const auto exactLevels = referenceBandLevels(calculator, frame);
        const double loudest = *std::max_element(exactLevels.begin(), exactLevels.end());
        for (int b = 0; b < setup.bands; ++b) {
            // Bands more than 90 dB below the frame's loudest are left out, as rounding in single
            // precision dominates there: with a loudest band at -10 dB, only those above -100 dB
            // count.
            if (exactLevels[b] > loudest - 90.0)
                errors.levelsDb = std::max(errors.levelsDb, std::abs(levels[b] - exactLevels[b]));
        }
    }
    return errors;
}

TEST(MelFeatureCalculator, ThePitchNetworkSetupBuildsItsFilterbankRangesAndKernelBank) {
    MelFeatureCalculator calculator;
    configure(calculator, pitchNetwork);
    EXPECT_EQ(calculator.bandBins()[0], std::make_pair(1, 1));
    // Bins are 24000 / 1024 = 23.4375 Hz apart, so the upper limit of 7000 Hz falls at 298.7 and
    // 298 is the last bin used. Both ends of a pair belong to the band, as (1, 1) for a band of
    // one bin shows.
    EXPECT_EQ(calculator.bandBins()[149], std::make_pair(288, 298));
    EXPECT_FLOAT_EQ(calculator.floorAmplitude(), 1e-7f);
    ASSERT_EQ(calculator.windowCount(), 35);
    EXPECT_EQ(calculator.kernelTaps(), 41);
    // These pairs follow bin - 8 held between 0 and 34: bins up to 8 share the longest window, bin
    // 42 reaches the last, and bin 512 still uses it.
    const std::pair<int, int> binWindows[] = {{0, 0}, {8, 0}, {9, 1}, {10, 2}, {42, 34}, {512, 34}};
    for (const auto& [bin, index] : binWindows)
        EXPECT_EQ(calculator.binWindowIndex(bin), index) << bin;
    // Windows get shorter as the bin rises, giving finer frequency detail at the bottom and finer
    // time detail above. The first steps are 14 samples, but the last length of 557 shows that the
    // step is not constant.
    EXPECT_EQ(calculator.windowLengthOfBank(0), 1025);
    EXPECT_EQ(calculator.windowLengthOfBank(1), 1011);
    EXPECT_EQ(calculator.windowLengthOfBank(2), 997);
    EXPECT_EQ(calculator.windowLengthOfBank(34), 557);
    for (int j = 0; j < calculator.windowCount(); ++j) {
        // An odd length gives each window a middle sample, and its kernel mirrors exactly around
        // tap 20 of the 41.
        EXPECT_EQ(calculator.windowLengthOfBank(j) % 2, 1);
        const float* row = calculator.kernel(j);
        for (int t = 0; t < 20; ++t)
            EXPECT_EQ(row[t], row[40 - t]) << "kernel " << j << " tap " << t;
        EXPECT_NEAR(row[20], 2.0f, 2e-6f) << "kernel " << j;
    }
    float sum = 0.0f;
    for (const float w : calculator.window())
        sum += w;
    // A window summing to 2 makes a sine read as its own amplitude: a sine of 0.5 puts 0.25 in its
    // positive-frequency bin, and 0.25 * 2 = 0.5.
    EXPECT_NEAR(sum, 2.0f, 1e-5f);
    EXPECT_LT(calculator.window().front(), 1e-14f);
}

TEST(MelFeatureCalculator, FixedWindowsCarryTheirHannGainAndLength) {
    MelFeatureCalculator calculator;
    configure(calculator, melSpectrum24k);
    // A symmetric Hann window of 1024 points sums to 1023 / 2 = 511.5, and 2 / 511.5 =
    // 3.910069e-3. With normalise at 0, as in mfcc24k, the gain stays 1.
    EXPECT_NEAR(calculator.gain(), 3.910069e-3f, 1e-9f);
    EXPECT_EQ(calculator.window().size(), 1024u);
    configure(calculator, mfcc24k);
    EXPECT_EQ(calculator.gain(), 1.0f);
    // A fixed window longer than the FFT is shortened to 2048, whereas the same excess with the
    // kernel bank is refused by configure.
    calculator.configure(24000, 0.005f, 2048, 4096, -140.0f, 10.0f, 11666.0f, 93, 0, 1, 0, 0);
    EXPECT_EQ(calculator.window().size(), 2048u);
    calculator.configure(24000, 0.005f, 2048, 1440, -140.0f, 10.0f, 11666.0f, 93, 0, 1, 0, 0);
    EXPECT_EQ(calculator.window().size(), 1440u);

    std::vector<float> hann(5);
    EXPECT_EQ(MelFeatureCalculator::makeHannWindow(hann.data(), 5, true), 1.0f);
    EXPECT_EQ(hann, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f, 0.0f}));
}

TEST(MelFeatureCalculator, PerBinWeightsComeFromTheRateTableOverTheSquaredWindowHalfSum) {
    MelFeatureCalculator calculator;
    configure(calculator, mfcc24k);
    ASSERT_EQ(calculator.binWeights().size(), 513u);
    // Without normalising, half the window sum is 511.5 / 2 = 255.75 and its square about 65408,
    // so a table value near 1.34 becomes 2.05e-5. In the 32 kHz case below the window sums to 2,
    // the divisor is 1, and the weight stays near 1.34.
    EXPECT_NEAR(calculator.binWeights()[107], 2.048673e-5f, 1e-10f);
    EXPECT_NEAR(calculator.binWeights()[0], 1.528864e-13f, 1e-18f);

    calculator.configure(32000, 0.005f, 2048, 1440, -140.0f, 20.0f, 8000.0f, 128, 0, 1, 0, 1);
    ASSERT_EQ(calculator.binWeights().size(), 1025u);
    EXPECT_NEAR(calculator.binWeights()[80], 1.34008f, 1e-5f);
    // At 32000 / 2048 = 15.625 Hz per bin, bin 512 lies at 8000 Hz, and the bins above it have
    // weight zero.
    for (int k = 513; k <= 1024; ++k)
        ASSERT_EQ(calculator.binWeights()[k], 0.0f) << k;
}

TEST(MelFeatureCalculator, ConfigurationsTheStoredDataDoesNotCoverAreRefusedNamingTheLimit) {
    struct Case {
        Configuration setup;
        // A null pointer here marks a set-up that must be accepted; otherwise this is text the
        // error message has to contain.
        const char* named;
    };
    const Case cases[] = {
        {{44100, 2048, 1440, 10.0f, 15200.0f, 100, 0, 1, 0, 0}, "no stored mel filterbank"},
        {{32000, 1024, 1024, 10.0f, 15200.0f, 100, 0, 1, 0, 0}, "no stored mel filterbank"},
        {{24000, 1000, 1000, 10.0f, 11666.0f, 93, 0, 1, 0, 0}, "power of two"},
        {{24000, 1024, 1, 10.0f, 11666.0f, 93, 0, 1, 0, 0}, "at least 2"},
        {{24000, 1024, 1024, 10.0f, 11666.0f, 80, 0, 1, 0, 0}, "93 bands"},
        {{32000, 2048, 1440, 10.0f, 15200.0f, 100, 1, 1, 0, 0}, nullptr},
        {{24000, 2048, 1080, 10.0f, 15200.0f, 100, 1, 1, 0, 0}, nullptr},  // the 24 kHz vocoder: 100 bands, 93 ranges
        {{44100, 1024, 1024, 10.0f, 11666.0f, 93, 1, 1, 0, 0}, "no stored mel filterbank"},
        {{24000, 1024, 2048, 5.0f, 7000.0f, 150, 0, 1, 1, 0}, "at most the FFT size"},
    };
    for (const Case& c : cases) {
        // A new calculator for each case keeps a refused set-up from influencing the next one.
        MelFeatureCalculator calculator;
        if (c.named == nullptr) {
            EXPECT_NO_THROW(configure(calculator, c.setup)) << c.setup.fftSize << " points at " << c.setup.rate;
            continue;
        }
        try {
            configure(calculator, c.setup);
            // This is reached only when configure returned normally. An exception of another type
            // is not caught below and also fails the test.
            ADD_FAILURE() << "accepted, expected: " << c.named;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
}

TEST(MelFeatureCalculator, ModeOneMapsStoredRangesAndPutsBandsBeyondThemAtTheBottom) {
    MelFeatureCalculator vocoder;
    vocoder.configure(24000, 0.005f, 2048, 1080, -140.0f, 10.0f, 15200.0f, 100, 1, 1, 0, 0);
    ASSERT_EQ(vocoder.bandRanges().size(), 100u);
    EXPECT_EQ(vocoder.bandRanges()[92], std::make_pair(-140.0f, -49.62681f));
    // Bands 93 to 99 have no stored range and get the empty pair (0, 0). They come out as -1 even
    // for the noise that lifts the other bands above it.
    EXPECT_EQ(vocoder.bandRanges()[93], std::make_pair(0.0f, 0.0f));
    const auto noise = randomValues(2048, 5);
    std::vector<float> bands(100);
    vocoder.computeMelSpectrum(noise.data(), bands.data());
    for (int b = 0; b < 93; ++b)
        EXPECT_GT(bands[b], -1.0f) << b;
    for (int b = 93; b < 100; ++b)
        EXPECT_EQ(bands[b], -1.0f) << b;
}

TEST(MelFeatureCalculator, SilenceIsTheFloorInEveryBandAndMinusOneInModeOne) {
    MelFeatureCalculator calculator;
    calculator.configure(24000, 0.005f, 1024, 1024, -140.0f, 10.0f, 11666.0f, 93, 1, 1, 0, 0);
    std::vector<float> silence(1024, 0.0f), bands(93);
    calculator.computeMelSpectrum(silence.data(), bands.data());
    for (const float m : calculator.magnitude())
        EXPECT_EQ(m, 0.0f);
    for (const float b : bands)
        EXPECT_FLOAT_EQ(b, -1.0f);

    // Configuring the same object again must replace the earlier mode: the silence that gave -1
    // now gives -140 dB.
    configure(calculator, mfcc24k);
    std::vector<float> levels(128);
    calculator.computeMelSpectrum(silence.data(), levels.data());
    for (const float b : levels)
        EXPECT_FLOAT_EQ(b, -140.0f);
    // computeLoudness takes no samples and works from the spectrum last computed, so
    // computeMelSpectrum has to run first. Its silence value is -80, not the -140 of the bands.
    EXPECT_EQ(calculator.computeLoudness(), -80.0f);
}

TEST(MelFeatureCalculator, ASineOnABinShowsItsAmplitudeOnBothAnalysisPaths) {
    for (const Configuration& setup : {melSpectrum24k, pitchNetwork}) {
        MelFeatureCalculator calculator;
        configure(calculator, setup);
        // Frequencies on exact bins fit whole periods into the 1024 samples. In the kernel bank
        // these bins use windows 0, 22, 34 and 34.
        for (const int bin : {4, 30, 128, 400}) {
            const auto frame = sine(1024, 24000, bin * 24000.0 / 1024.0, 0.5);
            // Bands may be null when only the magnitudes are wanted.
            calculator.computeMelSpectrum(frame.data(), nullptr);
            EXPECT_NEAR(calculator.magnitude()[bin], 0.5f, 0.01f)
                << "bin " << bin << " kernel bank " << setup.variableResolution;
            // Twelve bins away is well outside the main lobe, which reaches about 2 bins for the
            // full window and under 4 for the bank's shortest, so little may leak there.
            EXPECT_LT(calculator.magnitude()[bin + 12], 0.01f);
        }
    }
}

TEST(MelFeatureCalculator, MfccsMatchAPlainLoopDctAndLevelsMatchADoublePrecisionSpectrum) {
    for (const FrameErrors& errors : {largestErrors(mfcc24k, sine(24000 / 4, 24000, 440.0, 0.3)),
                                      largestErrors(mfcc32k, sine(32000 / 4, 32000, 440.0, 0.3))}) {
        EXPECT_LT(errors.mfcc, 1e-4);
        EXPECT_LT(errors.levelsDb, 0.01);
    }
    const auto speech = kestrane::testing::spokenPhrase("a quiet voice counts to five", 24000, 0.1, 0.1);
    // The phrase needs outside programs. When it comes back empty the rest is skipped, but the
    // sine checks above have already run.
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox missing";
    const FrameErrors errors = largestErrors(mfcc24k, speech);
    EXPECT_LT(errors.mfcc, 1e-4);
    EXPECT_LT(errors.levelsDb, 0.01);
}

TEST(MelFeatureCalculator, EqualBandsGiveOnlyTheFirstCoefficient) {
    MelFeatureCalculator calculator;
    configure(calculator, mfcc24k);
    std::vector<float> bands(128, -20.0f), coefficients(128);
    calculator.computeMfcc(bands.data(), coefficients.data());
    // A level of -20 dB is an amplitude of 0.1, and ln(0.10001) is about -2.3025. The first
    // coefficient is then 128 * -2.3025 * 2 / 16, about -36.84, while the cosines of the others
    // sum to zero over equal bands.
    const float logAmplitude = std::log(0.1f + 1e-5f);
    EXPECT_NEAR(coefficients[0], 128.0f * logAmplitude * 2.0f / std::sqrt(256.0f), 1e-4f);
    for (int k = 1; k < 128; ++k)
        EXPECT_NEAR(coefficients[k], 0.0f, 1e-4f) << k;
    // The input array now holds log amplitudes: a caller who still needs the decibel levels has to
    // keep a copy.
    EXPECT_NEAR(bands[5], logAmplitude, 1e-6f);
}

TEST(MelFeatureCalculator, FramesAllocateNothing) {
    MelFeatureCalculator calculator;
    configure(calculator, pitchNetwork);
    MelFeatureCalculator weighted;
    configure(weighted, mfcc24k);
    const auto frame = sine(1024, 24000, 300.0, 0.5);
    // The buffers are sized for the larger set-up of 150 bands and created before counting starts,
    // so the count covers the calculators' own work on both analysis paths.
    std::vector<float> bands(150), coefficients(150);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  calculator.computeMelSpectrum(frame.data(), bands.data());
                  weighted.computeMelSpectrum(frame.data(), bands.data());
                  weighted.computeLoudness();
                  weighted.computeMfcc(bands.data(), coefficients.data());
              }),
              0u);
}

}  // namespace mel_feature_calculator_test
