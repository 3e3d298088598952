/*
 * Checks the equaliser section's design against analog formulas, and its limits, channel memories
 * and error logging against exact values. designed() builds a section through the setters and
 * update(); sectionMagnitude() measures its gain at a probe frequency, which the response tests
 * compare with analyticMagnitude(). Coefficients are read out of the section and handed back to
 * process() on each call, so a test can hold one coefficient set while the section's memory moves
 * on.
 */
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/dsp/BiquadFilterEQ.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <sstream>

using kestrane::dsp::BiquadFilterEQ;
using kestrane::dsp::testing::measuredMagnitude;

namespace biquad_filter_eq_test {

constexpr float kSampleRate = 48000.0f;

BiquadFilterEQ designed(std::int32_t type, float frequency, float q, float gainDb = 0.0f,
                        float sampleRate = kSampleRate) {
    BiquadFilterEQ section(sampleRate, type);
    section.setFrequency(frequency);
    section.setQ(q);
    section.setGain(gainDb);
    section.update();
    return section;
}

// The section arrives by value, so the measurement advances a copy's memory and the caller's
// section stays as it was.
double sectionMagnitude(BiquadFilterEQ section, double probe, double sampleRate = kSampleRate) {
    const auto c = section.getCoefficients();
    return measuredMagnitude(
        [&](std::vector<float>& v) {
            for (float& x : v)
                x = section.process(c.data(), static_cast<int>(c.size()), x);
        },
        probe, sampleRate);
}

// Analog prototypes at the prewarped frequency; the bilinear transform reproduces them exactly.
double analyticMagnitude(std::int32_t type, double frequency, double q, double gainDb, double probe) {
    // The frequency is scaled so that the corner or centre falls at omega = 1. There s * s + 1
    // vanishes and the second-order low-pass gives exactly q: 3 for the case at 500 Hz with q = 3.
    const double omega =
        std::tan(std::numbers::pi * probe / kSampleRate) / std::tan(std::numbers::pi * frequency / kSampleRate);
    const std::complex<double> s(0.0, omega);
    // V comes from the size of the gain alone, since a cut is taken as the reciprocal of the
    // matching boost. At the centre the bell equals V, so 9 dB gives about 2.82 and -12 dB gives 1
    // / 3.98, about 0.25.
    const double V = std::pow(10.0, std::abs(gainDb) / 20.0);
    switch (type) {
        case BiquadFilterEQ::FirstOrderLowPass: return std::abs(1.0 / (s + 1.0));
        case BiquadFilterEQ::FirstOrderHighPass: return std::abs(s / (s + 1.0));
        case BiquadFilterEQ::SecondOrderLowPass: return std::abs(1.0 / (s * s + s / q + 1.0));
        case BiquadFilterEQ::SecondOrderHighPass: return std::abs(s * s / (s * s + s / q + 1.0));
        default: {
            const std::complex<double> bell = (s * s + s * (V / q) + 1.0) / (s * s + s / q + 1.0);
            return gainDb >= 0.0 ? std::abs(bell) : 1.0 / std::abs(bell);
        }
    }
}

struct SectionCase {
    std::int32_t type;
    float frequency;
    float q;
    float gainDb;
};

class SectionResponse : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionResponse, MagnitudeFollowsTheAnalyticResponse) {
    const SectionCase c = GetParam();
    for (double ratio : {0.1, 0.5, 0.9, 1.0, 1.2, 2.0, 6.0}) {
        const double probe = c.frequency * ratio;
        // The digital response ends at Nyquist, 24000 Hz here. A case at 4000 Hz or above would
        // lose its 6.0 probe.
        if (probe >= kSampleRate / 2.0)
            continue;
        const double expected = analyticMagnitude(c.type, c.frequency, c.q, c.gainDb, probe);
        // The allowance is part absolute, for stopband values near 0, and part relative: an
        // expected 3.0 may miss by 0.011.
        EXPECT_NEAR(sectionMagnitude(designed(c.type, c.frequency, c.q, c.gainDb), probe), expected,
                    2e-3 + 3e-3 * expected)
            << "type " << c.type << " at " << probe << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, SectionResponse,
                         ::testing::Values(SectionCase{BiquadFilterEQ::FirstOrderLowPass, 800.0f, 0.7071f, 0.0f},
                                           SectionCase{BiquadFilterEQ::FirstOrderHighPass, 300.0f, 0.7071f, 0.0f},
                                           SectionCase{BiquadFilterEQ::SecondOrderLowPass, 2000.0f, 0.7071f, 0.0f},
                                           SectionCase{BiquadFilterEQ::SecondOrderLowPass, 500.0f, 3.0f, 0.0f},
                                           SectionCase{BiquadFilterEQ::SecondOrderHighPass, 150.0f, 0.7071f, 0.0f},
                                           SectionCase{BiquadFilterEQ::PeakingBell, 1000.0f, 1.4f, 9.0f},
                                           SectionCase{BiquadFilterEQ::PeakingBell, 3500.0f, 0.8f, -12.0f}));

struct ClampCase {
    float frequency, q, gainDb;              // requested
    float usedFrequency, usedQ, usedGainDb;  // what the design must match
};

class ClampedDesign : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampedDesign, OutOfRangeSettingsDesignAtTheirLimits) {
    const ClampCase c = GetParam();
    for (std::int32_t type : {BiquadFilterEQ::SecondOrderLowPass, BiquadFilterEQ::PeakingBell}) {
        // Both sections must reach the design arithmetic with the same values, so the coefficients
        // are compared exactly, without a tolerance.
        const auto requested = designed(type, c.frequency, c.q, c.gainDb, 44100.0f).getCoefficients();
        const auto limit = designed(type, c.usedFrequency, c.usedQ, c.usedGainDb, 44100.0f).getCoefficients();
        EXPECT_EQ(requested, limit) << "type " << type;
    }
}

// The frequency limits are 20 Hz and 0.45 times the rate, 0.45 * 44100 = 19845. Q is held between
// 0.1 and 10, and gain has a floor of -24 dB.
INSTANTIATE_TEST_SUITE_P(Limits, ClampedDesign,
                         ::testing::Values(ClampCase{0.0f, 1.0f, 6.0f, 20.0f, 1.0f, 6.0f},
                                           ClampCase{22050.0f, 1.0f, 6.0f, 19845.0f, 1.0f, 6.0f},
                                           ClampCase{30000.0f, 1.0f, 6.0f, 19845.0f, 1.0f, 6.0f},
                                           ClampCase{1000.0f, 0.05f, 6.0f, 1000.0f, 0.1f, 6.0f},
                                           ClampCase{1000.0f, 12.0f, 6.0f, 1000.0f, 10.0f, 6.0f},
                                           ClampCase{1000.0f, 1.0f, -30.0f, 1000.0f, 1.0f, -24.0f}));

// At every rate a frequency at or above the limit designs at the limit, which lies below Nyquist, so the
// section stays stable and its output finite.
TEST(BiquadFilterEQ, HighFrequenciesClampBelowNyquistAtEveryRate) {
    struct RateCase {
        float sampleRate, limit;
    };
    // Each limit is the smaller of 0.45 times the rate and 20000 Hz: 16000 gives 7200, while 48000
    // would give 21600 and is held at 20000.
    const RateCase rates[] = {
        {16000.0f, 7200.0f}, {22050.0f, 9922.5f}, {32000.0f, 14400.0f}, {44100.0f, 19845.0f}, {48000.0f, 20000.0f}};
    for (const RateCase& rate : rates) {
        for (std::int32_t type : {BiquadFilterEQ::FirstOrderLowPass, BiquadFilterEQ::SecondOrderLowPass,
                                  BiquadFilterEQ::SecondOrderHighPass, BiquadFilterEQ::PeakingBell}) {
            const auto limit = designed(type, rate.limit, 2.0f, 6.0f, rate.sampleRate).getCoefficients();
            // A frequency 5% under the limit must still design differently; otherwise the equality
            // below could hold with a limit that sits too low.
            EXPECT_NE(designed(type, rate.limit * 0.95f, 2.0f, 6.0f, rate.sampleRate).getCoefficients(), limit);
            for (const float requested : {rate.limit * 1.01f, rate.sampleRate * 0.5f, rate.sampleRate * 0.7f, 1.0e6f}) {
                BiquadFilterEQ section = designed(type, requested, 2.0f, 6.0f, rate.sampleRate);
                const auto c = section.getCoefficients();
                EXPECT_EQ(c, limit) << rate.sampleRate << " Hz, type " << type << ", " << requested << " Hz";
                std::mt19937 noise(7);
                std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
                float y = 0.0f;
                for (int i = 0; i < 20000; ++i)
                    y = section.process(c.data(), static_cast<int>(c.size()), amplitude(noise));
                // Only the last of the 20000 outputs is examined, because feedback carries earlier
                // growth, infinity or NaN forward to it.
                EXPECT_TRUE(std::isfinite(y) && std::fabs(y) < 10.0f)
                    << rate.sampleRate << " Hz, type " << type << ": " << y;
            }
        }
    }
    // A 9 kHz low-pass at 16 kHz stays near the top of the band instead of folding down to 4 kHz.
    EXPECT_GT(sectionMagnitude(designed(BiquadFilterEQ::SecondOrderLowPass, 9000.0f, 0.7071f, 0.0f, 16000.0f), 5000.0,
                               16000.0),
              0.9);
}

// Gain is limited on the cut side only: 30 dB reaches the centre in full, whereas the limit cases
// hold -30 dB at -24 dB.
TEST(BiquadFilterEQ, LargeBoostIsNotLimited) {
    const double peak = sectionMagnitude(designed(BiquadFilterEQ::PeakingBell, 1000.0f, 1.0f, 30.0f), 1000.0);
    EXPECT_NEAR(kestrane::dsp::testing::toDb(peak), 30.0, 0.05);
}

// At 0 dB the bell's numerator and denominator are equal, so the filter reduces to a pass-through;
// the tolerance covers float rounding.
TEST(BiquadFilterEQ, FlatBellPassesTheSignal) {
    BiquadFilterEQ section = designed(BiquadFilterEQ::PeakingBell, 1000.0f, 1.0f, 0.0f);
    const auto c = section.getCoefficients();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = uniform(random);
        ASSERT_NEAR(section.process(c.data(), 5, x), x, 1e-5f);
    }
}

TEST(BiquadFilterEQ, StereoStatesAreSeparate) {
    BiquadFilterEQ stereo = designed(BiquadFilterEQ::SecondOrderHighPass, 400.0f, 2.0f);
    // Both copies are taken before the first sample, so all three sections start from equal
    // memory.
    BiquadFilterEQ left = stereo, right = stereo;
    const auto c = stereo.getCoefficients();
    std::mt19937 random(2);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        const float l = uniform(random), r = uniform(random);
        const auto [yl, yr] = stereo.processStereo(c.data(), 5, l, r);
        ASSERT_EQ(yl, left.process(c.data(), 5, l));
        // Mono process() matches the first channel, so the reference for the second channel goes
        // through processStereo with a silent first input.
        ASSERT_EQ(yr, right.processStereo(c.data(), 5, 0.0f, r).second);
    }
}

// Redirects the engine log into a string for one scope and restores the former sink afterwards.
// The sink captures this, so the object has to stay where it was built while the sink is
// installed.
class CapturedLog {
public:
    CapturedLog()
        : previous_(kestrane::core::EngineLog::setSink(
              [this](int level, const std::string& line) { stream_ << level << '|' << line << '\n'; })) {}
    ~CapturedLog() { kestrane::core::EngineLog::setSink(std::move(previous_)); }
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
    // Must stay below stream_: initialising this member installs the sink, which writes to
    // stream_.
    kestrane::core::EngineLog::Sink previous_;
};

TEST(BiquadFilterEQ, WrongCoefficientCountIsLoggedAndIgnored) {
    BiquadFilterEQ section = designed(BiquadFilterEQ::SecondOrderLowPass, 1000.0f, 0.7071f);
    const auto before = section.getCoefficients();
    const float values[5] = {1, 2, 3, 4, 5};
    CapturedLog log;
    section.setCoefficients(values, 4);
    EXPECT_EQ(section.getCoefficients(), before);
    EXPECT_EQ(log.text(), "4|BiquadFilterEQ::setCoefficients => Invalid input data error, n = 4\n");

    section.setCoefficients(values, 3);  // the first-order layout replaces the first three
    EXPECT_EQ(section.getCoefficients(), (std::vector<float>{1, 2, 3, before[3], before[4]}));
    section.setCoefficients(values, 5);
    EXPECT_EQ(section.getCoefficients(), (std::vector<float>{1, 2, 3, 4, 5}));
    // The text is unchanged, so the accepted counts of 3 and 5 logged nothing.
    EXPECT_EQ(log.text(), "4|BiquadFilterEQ::setCoefficients => Invalid input data error, n = 4\n");
}

TEST(BiquadFilterEQ, FirstOrderSectionsUseThreeCoefficients) {
    for (std::int32_t type : {BiquadFilterEQ::FirstOrderLowPass, BiquadFilterEQ::FirstOrderHighPass})
        EXPECT_EQ(designed(type, 1000.0f, 1.0f).getCoefficients().size(), 3u);
    EXPECT_EQ(designed(BiquadFilterEQ::SecondOrderHighPass, 1000.0f, 1.0f).getCoefficients().size(), 5u);
}

TEST(BiquadFilterEQ, RedesignKeepsTheMemory) {
    BiquadFilterEQ section = designed(BiquadFilterEQ::SecondOrderLowPass, 1000.0f, 1.0f);
    const auto c = section.getCoefficients();
    section.process(c.data(), 5, 1.0f);
    // The settings have not changed, so the coefficients in c still fit; update() may recompute
    // them but must leave the delay memory alone.
    section.update();
    EXPECT_NE(section.process(c.data(), 5, 0.0f), 0.0f);  // the impulse is still ringing
}

}  // namespace biquad_filter_eq_test
