// The pulse phase of harmonic frames: where the harmonics line up, how far the phase may move per frame,
// when the estimate is distrusted, and when the results count as settled.
#include "kestrane/signal/PulsePhaseTracker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace kestrane::signal;

namespace pulse_phase_tracker_test {

constexpr double pi = std::numbers::pi;
using Frame = LuTransRT::CSMSFrame;

// Harmonics 1 .. count of `hz` with the phases of a pulse at `pulseTime` seconds, all turned by `turn`:
// they line up at the pulse with the fundamental at phase `turn`. Levels fall 6 dB per harmonic after
// `firstDrop` below the fundamental.
std::unique_ptr<Frame> harmonicFrame(float hz, int count, double pulseTime, double turn, float firstDrop = 0.0f) {
    auto made = std::make_unique<Frame>();
    Frame& frame = *made;
    frame.allocatePartials(count, frameBits::partials, true);
    for (int j = 0; j < count; ++j) {
        frame.frequencies()[j] = hz * (j + 1);
        frame.levels()[j] = j == 0 ? -20.0f : -20.0f - firstDrop - 6.0f * (j - 1);
        const double phase = -2.0 * pi * hz * (j + 1) * pulseTime + turn;
        frame.phases()[j] = static_cast<float>(phase - 2.0 * pi * std::floor(phase / (2.0 * pi)));
    }
    return made;
}

double circularDistance(double a, double b) { return std::fabs(std::remainder(a - b, 2.0 * pi)); }

const std::vector<float> unvoicedHistory(25, 0.0f);
const std::vector<float> voicedHistory(25, 150.0f);

TEST(PulsePhaseTracker, FindsTheFundamentalPhaseAtWhichTheHarmonicsLineUp) {
    for (const double turn : {0.5, 2.0, 4.0, 6.0}) {
        for (const double pulseTime : {0.0, 0.0013, -0.0031}) {
            PulsePhaseTracker tracker;
            const auto frame = harmonicFrame(150.0f, 20, pulseTime, turn);
            const float phase = tracker.track(0.0f, 150.0f, *frame, unvoicedHistory, 0);
            EXPECT_LT(circularDistance(phase, turn), pi / 40.0 + 1e-3) << turn << " " << pulseTime;
            EXPECT_GE(phase, 0.0f);
            EXPECT_LT(phase, 2.0 * pi);
        }
    }
}

TEST(PulsePhaseTracker, MovesAQuarterOfTheWayTowardsAClearEstimateOnceVoicingHasSettledIn) {
    PulsePhaseTracker tracker;
    const auto frame = harmonicFrame(150.0f, 20, 0.002, 3.0);
    // A clear estimate (aligned harmonics) moves a quarter of the difference.
    EXPECT_NEAR(tracker.track(2.0f, 150.0f, *frame, voicedHistory, 20), 2.25, 0.02);
    // The difference is limited to 2 rad before the quarter is taken: 2.8 moves by 0.5, not 0.7.
    EXPECT_NEAR(tracker.track(0.2f, 150.0f, *frame, voicedHistory, 20), 0.2 + 0.25 * 2.0, 0.02);
    // At a pitch onset (no pitch four frames back) as well; a raw estimate before voicing has settled in.
    std::vector<float> onset = voicedHistory;
    onset[onset.size() - 4] = 0.0f;
    EXPECT_NEAR(tracker.track(0.2f, 150.0f, *frame, onset, 20), 0.2 + 0.25 * 2.0, 0.02);
    EXPECT_NEAR(tracker.track(0.2f, 150.0f, *frame, voicedHistory, 1), 3.0, pi / 40.0 + 1e-3);
}

TEST(PulsePhaseTracker, KeepsThePreviousPhaseWhenTheFundamentalStandsFarAboveItsHarmonics) {
    PulsePhaseTracker tracker;
    const auto frame = harmonicFrame(150.0f, 20, 0.0, 3.0, 45.0f);
    EXPECT_FLOAT_EQ(tracker.track(1.25f, 150.0f, *frame, unvoicedHistory, 0), 1.25f);
    // The estimate still enters the history.
    EXPECT_LT(circularDistance(tracker.phaseHistory().back(), 3.0), pi / 40.0 + 1e-3);
}

TEST(PulsePhaseTracker, ReturnsZeroWithoutUsableHarmonicsOrPitch) {
    PulsePhaseTracker tracker;
    Frame empty;
    EXPECT_EQ(tracker.track(1.0f, 150.0f, empty, unvoicedHistory, 0), 0.0f);
    const auto single = harmonicFrame(150.0f, 1, 0.0, 3.0);
    EXPECT_EQ(tracker.track(1.0f, 150.0f, *single, unvoicedHistory, 0), 0.0f);
    const auto frame = harmonicFrame(150.0f, 20, 0.0, 3.0);
    EXPECT_EQ(tracker.track(1.0f, 0.0f, *frame, unvoicedHistory, 0), 0.0f);
}

TEST(PulsePhaseTracker, SettlesAfterTenVoicedFramesOfTheSamePhaseAndUnsettlesOnARawEstimate) {
    PulsePhaseTracker tracker;
    const auto frame = harmonicFrame(200.0f, 20, 0.001, 1.0);
    float phase = 1.0f;
    for (int i = 0; i < 12; ++i) {
        phase = tracker.track(phase, 200.0f, *frame, voicedHistory, i);
        EXPECT_EQ(tracker.stable(), i > 10) << i;
    }
    tracker.track(phase, 200.0f, *frame, unvoicedHistory, 12);
    EXPECT_FALSE(tracker.stable());
}

}  // namespace pulse_phase_tracker_test
