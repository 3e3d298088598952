// Cepstral smoothing of harmonic levels and the choice of the source partial an output harmonic inherits.
#include "kestrane/signal/EnvelopeSmoother.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>

using namespace kestrane::signal;
using Frame = LuTransRT::CSMSFrame;

namespace envelope_smoother_test {

constexpr float nyquist = 22050.0f;

// Harmonics of `hz` (partial j at j·hz, partial 0 a copy of partial 1) with levels from `levelAt`, and the
// spectral envelope through them that the analysis builds.
std::unique_ptr<Frame> harmonics(float hz, int count, const std::function<float(float)>& levelAt) {
    auto frame = std::make_unique<Frame>();
    frame->allocatePartials(count, frameBits::partials, true);
    auto& spectral = frame->ensureEnvelope(frameBits::spectralEnvelope);
    spectral.configure(envelope::pointArray, envelope::realValues, envelope::linear, -20000.0f, 20000.0f, 0.0f,
                       count + 1, false, false);
    for (int j = 0; j < count; ++j) {
        const float f = hz * std::max(j, 1);
        frame->frequencies()[j] = j == 0 ? 0.0f : f;
        frame->levels()[j] = levelAt(f);
        spectral.setPoint(j, j * hz / nyquist, levelAt(f));
    }
    spectral.setPoint(count, 1.0, levelAt(hz * (count - 1)));
    frame->flags |= frameBits::spectralEnvelope;
    return frame;
}

// A voice's spectral tilt, in dB: 4 dB down per kHz.
float tilt(float hz) { return -30.0f - 0.004f * hz; }

TEST(EnvelopeSmoother, FollowsTheSpectralTiltAndIronsOutAlternatingHarmonics) {
    EnvelopeSmoother smoother(nyquist, 64);
    // Every other harmonic 8 dB down: the smooth curve runs half way between them, along the tilt.
    auto frame = harmonics(
        200.0f, 40, [](float hz) { return tilt(hz) - (static_cast<int>(hz / 200.0f + 0.5f) % 2 == 0 ? 8.0f : 0.0f); });
    smoother.smoothOutput(*frame);
    const auto* curve = frame->smoothedEnvelope().get();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->pointCount(), 41);
    EXPECT_DOUBLE_EQ(curve->point(40).x, 1.0);
    for (int j = 2; j < 30; ++j) {
        const float at = curve->evaluate(j * 200.0f / nyquist);
        EXPECT_NEAR(at, tilt(j * 200.0f) - 4.0f, 1.5f) << j;
    }
}

TEST(EnvelopeSmoother, StopsAtTheFirstPartialAboveNyquistAndHoldsLevelsAboveTheFloor) {
    EnvelopeSmoother smoother(nyquist, 64);
    auto frame = harmonics(200.0f, 6, [](float) { return -300.0f; });
    frame->frequencies()[3] = nyquist + 1.0f;
    smoother.smoothOutput(*frame);
    const auto* curve = frame->smoothedEnvelope().get();
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->pointCount(), 4);
    EXPECT_DOUBLE_EQ(curve->point(3).x, 1.0);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(curve->point(j).y, -150.0f, 0.01f) << j;
}

TEST(EnvelopeSmoother, LeavesTheCurveAloneOrRemovesItWhenThereIsNothingToSmooth) {
    EnvelopeSmoother smoother(nyquist, 64);
    Frame frame;
    frame.smoothedEnvelope() = std::make_unique<Frame::Envelope>();
    smoother.smoothSource(frame);  // no spectral envelope
    EXPECT_NE(frame.smoothedEnvelope(), nullptr);
    smoother.smoothOutput(frame);  // no levels
    EXPECT_FALSE(frame.hasSmoothedEnvelope());
}

TEST(EnvelopeSmoother, MatchesATargetBelowTheCurveToTheNeighbourThatCancelsItsDeficit) {
    EnvelopeSmoother smoother(nyquist, 64);
    // Harmonic 5 dips 12 dB; harmonics 3 and 7 stand 6 and 12 dB proud.
    auto frame = harmonics(200.0f, 40, [](float hz) {
        const int j = static_cast<int>(hz / 200.0f + 0.5f);
        return -40.0f + (j == 5 ? -12.0f : 0.0f) + (j == 3 ? 6.0f : 0.0f) + (j == 7 ? 12.0f : 0.0f);
    });
    smoother.smoothSource(*frame);
    const int matched = smoother.matchSourcePartial(*frame, 5, -FLT_MAX);
    EXPECT_NE(matched, 5);
    EXPECT_TRUE(matched == 3 || matched == 7) << matched;
    // The target itself: partial 1, a target on or above the curve, a negative residual.
    EXPECT_EQ(smoother.matchSourcePartial(*frame, 1, -FLT_MAX), 1);
    EXPECT_EQ(smoother.matchSourcePartial(*frame, 7, -FLT_MAX), 7);
    EXPECT_EQ(smoother.matchSourcePartial(*frame, 5, -3.0f), 5);
    // A target beyond the partials is first lowered to the top one.
    EXPECT_LE(smoother.matchSourcePartial(*frame, 500, 2.0f), 39);
}

}  // namespace envelope_smoother_test
