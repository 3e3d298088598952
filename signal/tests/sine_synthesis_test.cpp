// Sinusoidal partials rendered into packed spectra: lobe shape and position, folding at both ends, phase
// continuation between frames, seeded starting phases, and no allocation per frame.
#include "kestrane/signal/SineSynthesis.hpp"
#include "kestrane/signal/Spectrum.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace kestrane::signal;
using kestrane::testing::allocationsDuring;

namespace sine_synthesis_test {

constexpr int rate = 44100;
// A spectrum is 2 * bins = 512 floats, so one bin is 44100 / 512, about 86.13 Hz, wide.
constexpr int bins = 256;
using Synthesis = BasicSineSynthesis<TransRTTraits>;
using Frame = LuTransRT::CSMSFrame;

// Levels are in decibels against a peak of 32768, so -20 gives 3276.8. The phase is in radians and
// reaches the frame only when fill is told to pass phases.
struct Partial {
    float hz;
    float level;
    float phase = 0.0f;
};

// Returns void because ASSERT_EQ needs that; a failed allocation leaves this function but not the
// calling test. The arrays are written only after allocatePartials has succeeded with the matching
// mask.
void fill(Frame& frame, const std::vector<Partial>& partials, bool withPhases) {
    const std::uint64_t mask = frameBits::levels | frameBits::frequencies | (withPhases ? frameBits::phases : 0);
    ASSERT_EQ(frame.allocatePartials(static_cast<int>(partials.size()), mask, true), 0);
    for (std::size_t i = 0; i < partials.size(); ++i) {
        frame.frequencies()[i] = partials[i].hz;
        frame.levels()[i] = partials[i].level;
        if (withPhases)
            frame.phases()[i] = partials[i].phase;
    }
}

// Each call uses a new frame and a zeroed spectrum, so whatever carries over between calls lives
// in the synthesis object alone. Without phases in the frame, that object supplies them itself.
// The status is checked with EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns
// a value.
std::vector<float> render(Synthesis& synthesis, const std::vector<Partial>& partials, bool withPhases, int hop = 256,
                          float phaseSetting = 50.0f) {
    Frame frame;
    fill(frame, partials, withPhases);
    std::vector<float> spectrum(2 * bins, 0.0f);
    EXPECT_EQ(synthesis.render(frame, spectrum.data(), rate, bins, hop, phaseSetting, 1.0f), 0);
    return spectrum;
}

// Turns a bin position into hertz: bin 10 gives 10 * 44100 / 512, about 861.33 Hz.
float onBin(double bin) { return static_cast<float>(bin * rate / (2.0 * bins)); }

// The 4-term Blackman-Harris lobe of a 512-point frame at x bins, as the table samples it.
double blackmanHarrisLobe(double x) {
    // The sum of 512 unit phasors y bins off centre. At y = 0 the quotient is 0/0, so its limit
    // 512 is returned directly.
    auto d = [](double y) {
        return y == 0.0 ? 512.0 : std::sin(std::numbers::pi * y) / std::sin(std::numbers::pi * y / 512.0);
    };
    // Each cosine term of the window splits into two half-weight copies shifted by whole bins.
    // Dividing by the centre term makes the lobe 1 at x = 0; at x = 1 only d(x - 1) survives,
    // giving 0.244145 / 0.35875 = 0.68054.
    return (0.35875 * d(x) + 0.244145 * (d(x - 1) + d(x + 1)) + 0.07064 * (d(x - 2) + d(x + 2)) +
            0.00584 * (d(x - 3) + d(x + 3))) /
           (0.35875 * 512.0);
}

TEST(SineSynthesis, APartialOnABinAddsTheWindowLobeAroundItInTheRealParts) {
    Synthesis synthesis;
    const auto spectrum = render(synthesis, {{onBin(10.0), 0.0f, 0.0f}}, true);
    for (int k = 1; k < bins; ++k) {
        // At whole-bin offsets the lobe has values only up to three bins away, so a partial on bin
        // 10 reaches bins 7 to 13.
        const double expected = (k >= 7 && k <= 13) ? 32768.0 * blackmanHarrisLobe(k - 10.0) : 0.0;
        EXPECT_NEAR(spectrum[2 * k], expected, 1e-3 * 32768.0) << k;
        EXPECT_NEAR(spectrum[2 * k + 1], 0.0, 1e-6) << k;
    }
    EXPECT_NEAR(spectrum[20], 32768.0, 0.1);
    EXPECT_NEAR(spectrum[2 * 11], 32768.0 * 0.6805436, 1.0);
    EXPECT_NEAR(spectrum[2 * 12], 32768.0 * 0.1969059, 1.0);
}

TEST(SineSynthesis, APhaseTurnsTheLobeAndTheLevelScalesIt) {
    Synthesis synthesis;
    const auto spectrum = render(synthesis, {{onBin(40.0), -20.0f, static_cast<float>(std::numbers::pi / 2)}}, true);
    // A quarter turn moves the peak of bin 40 from its real slot 80 to its imaginary slot 81, and
    // -20 dB divides 32768 by ten.
    EXPECT_NEAR(spectrum[80], 0.0, 1e-2);
    EXPECT_NEAR(spectrum[81], 3276.8, 0.1);
}

TEST(SineSynthesis, APartialAtZeroHertzFoldsOntoTheLowBinsAndDoublesItsCentreInTheDcValue) {
    Synthesis synthesis;
    const auto spectrum = render(synthesis, {{0.0f, 0.0f, 0.5f}}, true);
    // At 0 Hz the centre meets its own conjugate: the sine parts cancel and the cosine doubles, so
    // the value is 65536 * cos(0.5), about 57513.
    EXPECT_NEAR(spectrum[0], 2.0 * 32768.0 * std::cos(0.5), 1.0);
    for (int k = 1; k <= 3; ++k) {
        const double lobe = 32768.0 * blackmanHarrisLobe(k);
        // Bin -k folds onto bin k conjugated, adding to bin k's own share.
        EXPECT_NEAR(spectrum[2 * k], 2.0 * lobe * std::cos(0.5), 1.0) << k;
        EXPECT_NEAR(spectrum[2 * k + 1], 0.0, 1.0) << k;
    }
}

TEST(SineSynthesis, PartialsAtOrAboveNyquistBelowZeroOrEmptyAddNothing) {
    Synthesis synthesis;
    // The first partial sits exactly on Nyquist, 22050 Hz, which already counts as out of range.
    const auto spectrum = render(synthesis, {{rate / 2.0f, 0.0f}, {-10.0f, 0.0f}, {1000.0f, emptyLevel}}, true);
    for (float value : spectrum)
        EXPECT_EQ(value, 0.0f);
    // Silent partials still count as slots of the previous frame, so later partials keep their
    // indices.
    EXPECT_EQ(synthesis.previousCount(), 3);
}

TEST(SineSynthesis, AFrameWithoutLevelsOrFrequenciesLosesItsPartials) {
    Synthesis synthesis;
    Frame frame;
    ASSERT_EQ(frame.allocatePartials(4, frameBits::frequencies, true), 0);
    std::vector<float> spectrum(2 * bins, 0.0f);
    synthesis.render(frame, spectrum.data(), rate, bins, 256, 50.0f, 1.0f);
    // Rendering changes the frame it is given: with no levels present it clears the partials flag
    // and remembers no partials.
    EXPECT_EQ(frame.flags & frameBits::partials, 0u);
    EXPECT_EQ(synthesis.previousCount(), 0);
    for (float value : spectrum)
        EXPECT_EQ(value, 0.0f);
}

TEST(SineSynthesis, AContinuingPartialAdvancesItsPhaseByItsFrequencyOverTheHop) {
    for (const float phaseSetting : {50.0f, 0.0f}) {
        Synthesis synthesis;
        // The first render has no phases to continue from, so it draws a starting phase, which is
        // read back before the second render replaces it.
        render(synthesis, {{100.0f, 0.0f}}, false);
        const float first = synthesis.previousPhase(0);
        render(synthesis, {{100.0f, 0.0f}}, false, 256, phaseSetting);
        // One hop of 256 samples at 100 Hz turns the phase by about 3.647 radians. A phase setting
        // of 0 doubles that to about 7.295, which passes a full turn and is why the expected value
        // is wrapped.
        const double advance = 2.0 * std::numbers::pi * 100.0 * 256.0 / rate * (phaseSetting <= 0.0f ? 2.0 : 1.0);
        const double expected = std::fmod(first + advance, 2.0 * std::numbers::pi);
        EXPECT_NEAR(synthesis.previousPhase(0), expected, 1e-5) << phaseSetting;
    }
}

TEST(SineSynthesis, AGrowingFrameKeepsThePhasesOfItsContinuingPartials) {
    Synthesis synthesis;
    render(synthesis, {{100.0f, 0.0f}}, false);
    const float first = synthesis.previousPhase(0);
    render(synthesis, {{100.0f, 0.0f}, {200.0f, -6.0f}, {300.0f, -9.0f}}, false);
    EXPECT_NEAR(synthesis.previousPhase(0),
                std::fmod(first + 2.0 * std::numbers::pi * 100.0 * 256.0 / rate, 2.0 * std::numbers::pi), 1e-5);
}

TEST(SineSynthesis, StartingPhasesAreUniformAndFollowTheSeed) {
    // The first two objects share seed 7 and must agree exactly; the third differs only in its
    // seed.
    Synthesis first(1000, 7), again(1000, 7), other(1000, 8);
    std::vector<Partial> partials;
    for (int i = 1; i <= 400; ++i)
        partials.push_back({50.0f * i, -30.0f});
    render(first, partials, false);
    render(again, partials, false);
    render(other, partials, false);
    // The mean of 400 random unit phasors is typically near 1 / sqrt(400) = 0.05, so the 0.15
    // limit leaves threefold room, while phases bunched together would push it towards 1.
    double cosines = 0.0, sines = 0.0;
    int differing = 0;
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(first.previousPhase(i), again.previousPhase(i));
        EXPECT_LE(std::abs(first.previousPhase(i)), 2.0 * std::numbers::pi);
        cosines += std::cos(first.previousPhase(i));
        sines += std::sin(first.previousPhase(i));
        differing += first.previousPhase(i) != other.previousPhase(i);
    }
    // Spread round the circle: the mean of 400 unit phasors stays near 0.
    EXPECT_LT(std::hypot(cosines, sines) / 400.0, 0.15);
    EXPECT_GT(differing, 390);
}

TEST(SineSynthesis, TheComputedLobeIsTheType10WindowsTransform) {
    Synthesis synthesis;
    // The lobe is chosen before rendering; the first check then reads bin 50 at slot 100.
    synthesis.lobe = Synthesis::Lobe::computedType10;
    const auto spectrum = render(synthesis, {{onBin(50.0), 0.0f, 0.0f}}, true);
    EXPECT_NEAR(spectrum[100], 32768.0, 0.5);
    // Symmetric about the partial, wide as the type-10 window's lobe, and nothing beyond it.
    EXPECT_NEAR(spectrum[98], spectrum[102], 1e-2);
    EXPECT_GT(spectrum[102], 0.3 * 32768.0);
    EXPECT_LT(std::abs(spectrum[2 * 57]), 1e-3 * 32768.0);
}

TEST(SineSynthesis, RenderingAllocatesNothing) {
    Synthesis synthesis;
    Frame frame;
    std::vector<Partial> partials;
    for (int i = 1; i <= 100; ++i)
        partials.push_back({97.0f * i, -20.0f - i * 0.1f});
    // Filling the frame and sizing the spectrum allocate, so both happen before counting starts.
    // The very first render is counted too, which rules out buffers set up on first use.
    fill(frame, partials, false);
    std::vector<float> spectrum(2 * bins, 0.0f);
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 20; ++i)
                      synthesis.render(frame, spectrum.data(), rate, bins, 256, 50.0f, 1.0f);
              }),
              0u);
}

}  // namespace sine_synthesis_test
