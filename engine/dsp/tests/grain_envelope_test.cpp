/*
 * Recovers the envelope's curve by applying it to a block of ones, then measures how long it
 * rises, holds and falls. A grain begins with start, which sets its gain, length and shape, and
 * successive apply calls continue along the same curve. Separate checks cover the fade function,
 * independence from block size and an envelope that was never started.
 */
#include "kestrane/dsp/GrainEnvelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using kestrane::dsp::GrainEnvelope;

namespace grain_envelope_test {

std::vector<float> shaped(float gain, int length, float shape, float sustain, float skew, int blockSize) {
    GrainEnvelope envelope;
    envelope.start(gain, length, shape, sustain, skew);
    std::vector<float> ones(static_cast<std::size_t>(length), 1.0f);
    // The last piece may be shorter: with 333 a grain of 1000 samples ends in a block of a single
    // sample.
    for (int start = 0; start < length; start += blockSize)
        envelope.apply(ones.data() + start, std::min(blockSize, length - start));
    return ones;
}

// Stretch lengths measured from the curve: samples below full gain before and after the hold.
struct Stretches {
    int rise = 0, hold = 0, fall = 0;
};

Stretches measure(const std::vector<float>& curve, float gain) {
    Stretches s;
    // The small relative margin lets rounding just below the gain still count as full gain.
    const auto atFullGain = [gain](float v) { return v >= gain * (1.0f - 1e-6f); };
    const auto first = std::find_if(curve.begin(), curve.end(), atFullGain);
    const auto last = std::find_if(curve.rbegin(), curve.rend(), atFullGain);
    s.rise = static_cast<int>(first - curve.begin());
    // The search from the back makes this the number of samples after the last one at full gain. A
    // curve that never gets there yields its whole length for both rise and fall, and a negative
    // hold.
    s.fall = static_cast<int>(last - curve.rbegin());
    s.hold = static_cast<int>(curve.size()) - s.rise - s.fall;
    return s;
}

// The three expected stretches add up to the 1000 samples of the grain, for example 902 + 50 + 48;
// skew 1 lengthens the rise and skew 0 the fall.
struct ShapeCase {
    float shape, sustain, skew;
    int rise, hold, fall;
};

class EnvelopeShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(EnvelopeShapes, StretchesFollowShapeSustainAndSkew) {
    const ShapeCase c = GetParam();
    const auto curve = shaped(0.8f, 1000, c.shape, c.sustain, c.skew, 1000);
    EXPECT_NEAR(curve.front(), 0.0f, 1e-6f);  // every grain starts from silence
    const Stretches s = measure(curve, 0.8f);
    // The rise reaches full gain on its last sample or one later, the fall leaves it one early at most.
    EXPECT_NEAR(s.rise, c.rise, 1);
    EXPECT_NEAR(s.fall, c.fall, 1);
    EXPECT_NEAR(s.hold, c.hold, 2);
    for (float v : curve) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 0.8f);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EnvelopeShapes,
                         ::testing::Values(ShapeCase{0.0f, 0.5f, 0.5f, 500, 0, 500},
                                           ShapeCase{1.0f, 1.0f, 0.5f, 25, 950, 25},
                                           ShapeCase{1.0f, 0.0f, 1.0f, 902, 50, 48},
                                           ShapeCase{1.0f, 0.0f, 0.0f, 47, 50, 903}));

TEST(GrainEnvelope, HalfwayThroughAnEqualSplitIsFullGain) {
    // At shape 0 the grain splits into 500 and 500 samples, although sustain and skew differ here
    // from the first shape case.
    const auto curve = shaped(0.5f, 1000, 0.0f, 0.0f, 0.0f, 1000);
    EXPECT_NEAR(curve[0], 0.0f, 1e-6f);
    EXPECT_NEAR(curve[500], 0.5f, 1e-6f);
    EXPECT_NEAR(curve[250], 0.25f, 0.02f);  // middle of the rise: half of the gain
}

TEST(GrainEnvelope, BlockSizeDoesNotChangeTheCurve) {
    const auto whole = shaped(1.0f, 1000, 1.0f, 0.3f, 0.7f, 1000);
    for (int block : {1, 32, 256, 333})
        EXPECT_EQ(shaped(1.0f, 1000, 1.0f, 0.3f, 0.7f, block), whole) << block;
}

TEST(GrainEnvelope, FadeStaysCloseToTheRaisedCosine) {
    double worst = 0.0;
    for (int i = 0; i <= 10000; ++i) {
        const double phase = 2.0 * std::numbers::pi * i / 10000.0;
        worst =
            std::max(worst, std::abs(GrainEnvelope::fade(static_cast<float>(phase)) - (0.5 + 0.5 * std::cos(phase))));
    }
    EXPECT_LT(worst, 0.03);
    // The lower bound pins the approximation itself: replacing fade by an exact cosine would fail
    // here, since it would change how grains sound.
    EXPECT_GT(worst, 0.02);
    EXPECT_NEAR(GrainEnvelope::fade(std::numbers::pi_v<float>), 0.0f, 1e-6f);
    EXPECT_NEAR(GrainEnvelope::fade(0.0f), 1.0f, 1e-6f);
}

TEST(GrainEnvelope, EnvelopeBeforeStartSilences) {
    GrainEnvelope envelope;
    std::vector<float> block(16, 1.0f);
    envelope.apply(block.data(), 16);
    for (float v : block)
        EXPECT_EQ(v, 0.0f);
}

}  // namespace grain_envelope_test
