/*
 * Runs the biquad filter on buffers in place and compares it with analog formulas, a second filter
 * or known values. The response tests measure the gain at probes around each centre; the rest feed
 * seeded noise or an impulse and check channel separation, recovery from non-finite samples,
 * stability, output limiting and redesign. Since process() overwrites its buffer and advances the
 * filter's memory, a reference filter needs its own copy of the signal and the same history before
 * outputs can be compared exactly.
 */
#include "kestrane/dsp/BiquadFilter.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <limits>
#include <random>

using namespace kestrane::dsp;
using kestrane::dsp::testing::measuredMagnitude;

namespace biquad_filter_test {

constexpr double kSampleRate = 48000.0;

struct Design {
    BiquadFilterType type;
    double frequency;
    double gainDb;
    double q;
};

// Analog prototype of each response, evaluated at the prewarped frequency: the bilinear transform
// maps it exactly onto the digital filter.
double analyticMagnitude(const Design& d, double probe) {
    // The ratio of tangents is 1 at the design frequency, so s is j there and s * s + 1 vanishes:
    // the notch gives 0, the band-pass 1 and the low-pass Q in magnitude.
    const double omega =
        std::tan(std::numbers::pi * probe / kSampleRate) / std::tan(std::numbers::pi * d.frequency / kSampleRate);
    const std::complex<double> s(0.0, omega);
    // A is the square root of the linear gain, because the formulas apply it twice. Peaking at the
    // centre gives (A / Q) * (A * Q) = A * A: 9 dB makes A about 1.68 and the gain about 2.82. The
    // low shelf has the same A * A at s = 0 and tends to 1 far above its corner; the high shelf
    // mirrors it.
    const double A = std::pow(10.0, d.gainDb / 40.0);
    const double Q = d.q;
    const double rootA = std::sqrt(A);
    std::complex<double> h;
    switch (d.type) {
        case LowPass: h = 1.0 / (s * s + s / Q + 1.0); break;
        case HighPass: h = s * s / (s * s + s / Q + 1.0); break;
        case BandPass: h = (s / Q) / (s * s + s / Q + 1.0); break;
        case Notch: h = (s * s + 1.0) / (s * s + s / Q + 1.0); break;
        case Peaking: h = (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0); break;
        case LowShelf: h = A * (s * s + (rootA / Q) * s + A) / (A * s * s + (rootA / Q) * s + 1.0); break;
        case HighShelf: h = A * (A * s * s + (rootA / Q) * s + 1.0) / (s * s + (rootA / Q) * s + A); break;
    }
    return std::abs(h);
}

class BiquadResponse : public ::testing::TestWithParam<Design> {};

TEST_P(BiquadResponse, MagnitudeFollowsTheAnalyticResponse) {
    const Design d = GetParam();
    for (double ratio : {0.125, 0.5, 0.8, 1.0, 1.25, 2.0, 8.0}) {
        const double probe = d.frequency * ratio;
        // Nyquist itself is excluded too, so the probe at 3000 * 8 = 24000 Hz is skipped.
        if (probe >= kSampleRate / 2.0)
            continue;
        // A new filter for each probe keeps the tail of one measurement out of the next.
        BiquadFilter filter(static_cast<float>(d.frequency), static_cast<float>(d.gainDb), static_cast<float>(d.q),
                            d.type, static_cast<float>(kSampleRate));
        const double measured =
            measuredMagnitude([&](std::vector<float>& v) { filter.process(v.data(), v.size()); }, probe, kSampleRate);
        const double expected = analyticMagnitude(d, probe);
        // At the notch centre the expected gain is 0, so only the absolute 1e-3 remains as
        // tolerance there.
        EXPECT_NEAR(measured, expected, 1e-3 + 2e-3 * expected) << "type " << d.type << " at " << probe << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(AllResponses, BiquadResponse,
                         ::testing::Values(Design{LowPass, 1000.0, 0.0, 0.7071}, Design{LowPass, 200.0, 0.0, 4.0},
                                           Design{HighPass, 1000.0, 0.0, 0.7071}, Design{HighPass, 5000.0, 0.0, 2.0},
                                           Design{BandPass, 2000.0, 0.0, 1.0}, Design{BandPass, 7500.0, 0.0, 5.0},
                                           Design{Notch, 1000.0, 0.0, 2.0}, Design{Peaking, 1000.0, 9.0, 1.0},
                                           Design{Peaking, 3000.0, -12.0, 3.0}, Design{LowShelf, 300.0, 6.0, 0.7071},
                                           Design{LowShelf, 300.0, -8.0, 1.0}, Design{HighShelf, 4000.0, 6.0, 0.7071},
                                           Design{HighShelf, 4000.0, -10.0, 0.9}));

std::vector<float> noise(std::size_t count, unsigned seed, float amplitude = 0.3f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out)
        v = uniform(random);
    return out;
}

TEST(BiquadFilter, StereoChannelsKeepSeparateMemories) {
    const auto left = noise(1024, 1);
    const auto right = noise(1024, 2);
    BiquadFilter stereo(800.0f, 0.0f, 2.0f, LowPass, 48000.0f);
    BiquadFilter monoLeft(800.0f, 0.0f, 2.0f, LowPass, 48000.0f);
    BiquadFilter monoRight(800.0f, 0.0f, 2.0f, LowPass, 48000.0f);

    auto l = left, r = right, lRef = left, rRef = right;
    stereo.processStereo(l.data(), r.data(), l.size());
    monoLeft.process(lRef.data(), lRef.size());
    monoRight.process(rRef.data(), rRef.size());
    EXPECT_EQ(l, lRef);
    EXPECT_EQ(r, rRef);

    // Feeding only the first channel leaves the second channel's memory where it was.
    auto more = noise(512, 3);
    stereo.process(more.data(), more.size());
    auto l2 = noise(256, 4), r2 = noise(256, 5);
    auto r2Ref = r2;
    // Only the second output is compared, since the extra mono block has moved the first channel's
    // memory on. monoRight is then given r2 after right, which is the second channel's full
    // history.
    stereo.processStereo(l2.data(), r2.data(), l2.size());
    monoRight.process(r2Ref.data(), r2Ref.size());
    EXPECT_EQ(r2, r2Ref);
}

TEST(BiquadFilter, IdenticalStereoInputsGiveIdenticalOutputs) {
    auto left = noise(700, 9);
    auto right = left;
    BiquadFilter filter(1200.0f, 4.0f, 1.0f, Peaking, 44100.0f);
    filter.processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, right);
}

TEST(BiquadFilter, NonFiniteInputIsSilencedAndTheFilterRecovers) {
    for (float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()}) {
        BiquadFilter filter(1000.0f, 0.0f, 0.7071f, LowPass, 48000.0f);
        // Fills the memory with signal, so that the later comparison can show it was cleared.
        auto before = noise(300, 11);
        filter.process(before.data(), before.size());

        std::vector<float> block = {0.2f, poison};
        filter.process(block.data(), block.size());
        EXPECT_EQ(block[1], 0.0f);

        // After the bad sample the filter runs as if it had just been made: no lingering full-scale DC.
        auto after = noise(2000, 12);
        auto reference = after;
        filter.process(after.data(), after.size());
        BiquadFilter fresh(1000.0f, 0.0f, 0.7071f, LowPass, 48000.0f);
        fresh.process(reference.data(), reference.size());
        // Exact equality means that neither the earlier noise, the 0.2 nor the bad value left a
        // trace.
        EXPECT_EQ(after, reference);
    }
}

// Centres at, above and far above Nyquist, and below any audible one: every response stays stable, so an
// impulse dies away instead of pinning the output at full scale.
TEST(BiquadFilter, CentresOutsideTheBandStayStable) {
    // NaN belongs in the list because every ordered comparison with it is false, so a range check
    // can let it through.
    const float centres[] = {24000.0f, 30000.0f, 1e9f, 22050.0f, 0.0f, -50.0f, std::numeric_limits<float>::quiet_NaN()};
    for (const float centre : centres) {
        for (const BiquadFilterType type : {LowPass, HighPass, BandPass, Notch, Peaking, LowShelf, HighShelf}) {
            BiquadFilter filter(centre, 6.0f, 0.7071f, type, 48000.0f);
            std::vector<float> response(48000, 0.0f);
            response[0] = 0.5f;
            filter.process(response.data(), response.size());
            // The comparison ranks by magnitude, so negative peaks count as well. The last 4800
            // samples are the final tenth of the one-second response.
            const float tail = *std::max_element(response.end() - 4800, response.end(),
                                                 [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_LT(std::fabs(tail), 1e-4f) << "centre " << centre << ", type " << type;
        }
    }
}

TEST(BiquadFilter, OutputIsLimitedButTheMemoryIsNot) {
    // A linear filter scales with its input; if the memory were limited too, the loud run would
    // diverge from the scaled quiet run after the first limited sample.
    const auto quiet = noise(4096, 21, 0.01f);
    std::vector<float> loud(quiet.size());
    // The loud input reaches up to 1.0, and a 12 dB peak multiplies tones near the centre by about
    // 4, which drives the output past the limit.
    std::transform(quiet.begin(), quiet.end(), loud.begin(), [](float v) { return v * 100.0f; });

    BiquadFilter quietFilter(1000.0f, 12.0f, 1.0f, Peaking, 48000.0f);
    BiquadFilter loudFilter(1000.0f, 12.0f, 1.0f, Peaking, 48000.0f);
    auto q = quiet;
    quietFilter.process(q.data(), q.size());
    loudFilter.process(loud.data(), loud.size());

    int limited = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const float expected = std::clamp(q[i] * 100.0f, -1.0f, 1.0f);
        if (std::abs(q[i] * 100.0f) > 1.0f)
            ++limited;
        // The two runs round differently in float because of the factor of 100, so the match is
        // near, not exact.
        ASSERT_NEAR(loud[i], expected, 1e-4f) << "sample " << i;
    }
    // Guards the test itself: with few limited samples the loop would say little about the
    // limiter.
    EXPECT_GT(limited, 100);
}

// A type outside the known responses yields silence, not a pass-through, and later setter calls do
// not change that.
TEST(BiquadFilter, UnknownTypeDesignsNothing) {
    BiquadFilter filter(1000.0f, 6.0f, 1.0f, 9, 48000.0f);
    filter.setFrequency(2000.0f);
    filter.setGain(3.0f);
    filter.setQ(2.0f);
    auto block = noise(256, 31);
    filter.process(block.data(), block.size());
    for (float v : block)
        EXPECT_EQ(v, 0.0f);
}

// At 0 dB A is 1, which makes the peaking numerator and denominator equal.
TEST(BiquadFilter, PeakingWithZeroGainPassesTheSignal) {
    BiquadFilter filter(1000.0f, 0.0f, 1.5f, Peaking, 48000.0f);
    auto block = noise(1000, 41);
    const auto input = block;
    filter.process(block.data(), block.size());
    for (std::size_t i = 0; i < block.size(); ++i)
        EXPECT_NEAR(block[i], input[i], 1e-6f);
}

TEST(BiquadFilter, RedesignKeepsTheMemory) {
    auto signal = noise(1024, 51);
    auto untouched = signal;
    BiquadFilter changed(1000.0f, 0.0f, 2.0f, BandPass, 48000.0f);
    BiquadFilter steady(1000.0f, 0.0f, 2.0f, BandPass, 48000.0f);
    changed.process(signal.data(), 512);
    changed.setQ(2.0f);  // same design again: a cleared memory would show as a different tail
    changed.setFrequency(1000.0f);
    changed.process(signal.data() + 512, 512);
    // One pass over all 1024 samples must equal the two halves, so the block boundary may leave no
    // mark either.
    steady.process(untouched.data(), untouched.size());
    EXPECT_EQ(signal, untouched);
}

}  // namespace biquad_filter_test
