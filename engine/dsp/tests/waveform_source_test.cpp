/*
 * Checks the waveform source one sample at a time, for the periodic shapes and for the three noise
 * colours. The shapes are compared with values worked out by hand from amplitude, frequency, phase
 * and time. The noises depend on generator state instead, so they are tested through equal seeds,
 * bounds and the correlation of neighbouring samples.
 */
#include "kestrane/dsp/WaveformSource.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrane::dsp::Waveform;
using kestrane::dsp::WaveformSource;

namespace waveform_source_test {

// At 1 Hz the time is also the fraction of the period, and at amplitude 0.5 the peaks are 0.5 and
// -0.5. A new source for each call keeps the cases independent.
float sampleOf(Waveform waveform, double time, double phase = 0.0) {
    WaveformSource source;
    return source.waveSample(0.5, 1.0, phase, static_cast<int>(waveform), time);
}

struct ShapeCase {
    Waveform waveform;
    double time;
    float expected;
};

class PeriodicShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PeriodicShapes, OneHertzAtAmplitudeHalf) {
    const ShapeCase& c = GetParam();
    EXPECT_NEAR(sampleOf(c.waveform, c.time), c.expected, 1e-6) << static_cast<int>(c.waveform) << " at " << c.time;
}

// The square switches exactly at half the period, the triangle starts at its peak, and the
// sawtooth climbs from -0.5, so at 0.75 it stands at 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, PeriodicShapes,
    ::testing::Values(ShapeCase{Waveform::Square, 0.0, 0.5f}, ShapeCase{Waveform::Square, 0.49, 0.5f},
                    ShapeCase{Waveform::Square, 0.5, -0.5f}, ShapeCase{Waveform::Square, 0.99, -0.5f},
                    ShapeCase{Waveform::Triangle, 0.0, 0.5f}, ShapeCase{Waveform::Triangle, 0.25, 0.0f},
                    ShapeCase{Waveform::Triangle, 0.5, -0.5f}, ShapeCase{Waveform::Sine, 0.25, 0.5f},
                    ShapeCase{Waveform::Sine, 0.0, 0.0f}, ShapeCase{Waveform::Sawtooth, 0.0, -0.5f},
                    ShapeCase{Waveform::Sawtooth, 0.75, 0.25f}));

TEST(WaveformSource, PhaseShiftsThePeriodicShapes) {
    EXPECT_NEAR(sampleOf(Waveform::Sine, 0.0, M_PI / 2), 0.5f, 1e-6);
    // A phase of pi/2 holds the square back by a quarter period: 0.8 becomes 0.55, in the low
    // half, and 0.7 becomes 0.45, in the high half. The sine above is moved forward instead.
    EXPECT_NEAR(sampleOf(Waveform::Square, 0.8, M_PI / 2), -0.5f, 1e-6);  // 0.55 of the period
    EXPECT_NEAR(sampleOf(Waveform::Square, 0.7, M_PI / 2), 0.5f, 1e-6);
    EXPECT_NEAR(sampleOf(Waveform::Sawtooth, 0.0, M_PI), 0.0f, 1e-6);
}

TEST(WaveformSource, UnknownWaveformIsSilent) {
    WaveformSource source;
    EXPECT_EQ(source.waveSample(1.0, 440.0, 0.0, 7, 0.3), 0.0f);
    EXPECT_EQ(source.waveSample(1.0, 440.0, 0.0, -1, 0.3), 0.0f);
}

TEST(WaveformSource, EqualSeedsGiveEqualNoiseOfEveryColour) {
    for (const Waveform noise : {Waveform::WhiteNoise, Waveform::PinkNoise, Waveform::BrownNoise}) {
        WaveformSource first;
        WaveformSource second;
        first.reseed(9999);
        second.reseed(9999);
        double energy = 0.0;
        for (int i = 0; i < 1000; ++i) {
            const float a = first.waveSample(1.0, 440.0, 0.0, static_cast<int>(noise), i / 44100.0);
            EXPECT_EQ(a, second.waveSample(1.0, 440.0, 0.0, static_cast<int>(noise), i / 44100.0));
            EXPECT_LE(std::abs(a), 1.0f);
            energy += a * a;
        }
        // Silence from both sources would also count as equal, so the noise must carry some
        // energy.
        EXPECT_GT(energy, 1.0) << static_cast<int>(noise);
    }
}

// Pink and brown noise lean towards low frequencies: neighbouring samples are strongly correlated, white
// noise's are not.
TEST(WaveformSource, NoiseColoursDifferInCorrelation) {
    auto lagOneCorrelation = [](Waveform noise) {
        WaveformSource source;
        source.reseed(1);
        std::vector<double> x(20000);
        for (double& v : x)
            v = source.waveSample(1.0, 1.0, 0.0, static_cast<int>(noise), 0.0);
        double product = 0.0, square = 0.0;
        // Starts at 1 because each sample is paired with the one before it.
        for (std::size_t i = 1; i < x.size(); ++i)
            product += x[i] * x[i - 1], square += x[i] * x[i];
        return product / square;
    };
    // For 20000 independent samples chance alone gives about 0.007, so 0.05 leaves ample room.
    EXPECT_LT(std::abs(lagOneCorrelation(Waveform::WhiteNoise)), 0.05);
    EXPECT_GT(lagOneCorrelation(Waveform::PinkNoise), 0.5);
    EXPECT_GT(lagOneCorrelation(Waveform::BrownNoise), 0.9);
}

}  // namespace waveform_source_test
