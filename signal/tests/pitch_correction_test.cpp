// The five-frame repair of a pitch track, as frame sequences in and out (Hz, 0 = unvoiced).
#include "kestrane/signal/PitchCorrection.hpp"
#include "kestrane/signal/PitchUnits.hpp"

#include <gtest/gtest.h>

#include <cfloat>

using namespace kestrane::signal;

namespace pitch_correction_test {

// One repair: five successive pitches, the forced voicing flag, and the pitches expected
// afterwards.
struct Case {
    const char* name;
    std::array<float, 5> in;
    bool force;
    std::array<float, 5> out;
};

// The first and last frames keep their values in all rows; only the three in between are changed.
// The flag matters for the two-frame island, which is silenced without it and kept with it, but a
// single frame or three frames between silence go even when it is set.
const Case cases[] = {
    {"octave spike in the middle is replaced by its neighbours",
     {220, 220, 440, 220, 220},
     false,
     {220, 220, 220, 220, 220}},
    {"short island after silence is silenced", {0, 200, 200, 0, 0}, false, {0, 0, 0, 0, 0}},
    {"forced voicing keeps a short island", {0, 200, 200, 0, 0}, true, {0, 200, 200, 0, 0}},
    {"single voiced frame after silence goes whatever the force", {0, 200, 0, 0, 0}, true, {0, 0, 0, 0, 0}},
    {"three-frame island before silence goes whatever the force", {0, 200, 200, 200, 0}, true, {0, 0, 0, 0, 0}},
    {"steady voice is untouched", {200, 201, 202, 203, 204}, false, {200, 201, 202, 203, 204}},
    {"silence is untouched", {0, 0, 0, 0, 0}, false, {0, 0, 0, 0, 0}},
    {"onset with a wild first frame loses it", {0, 100, 300, 300, 300}, false, {0, 0, 300, 300, 300}},
    {"steady onset is kept", {0, 200, 200, 200, 200}, false, {0, 200, 200, 200, 200}},
    {"two frames far off a steady voice are dropped", {200, 200, 1000, 1000, 1000}, false, {200, 0, 0, 1000, 1000}},
    {"offset with a last frame far off loses it", {200, 200, 200, 400, 0}, false, {200, 200, 200, 0, 0}},
};

class FiveFrameCorrection : public testing::TestWithParam<Case> {};

TEST_P(FiveFrameCorrection, RepairsTheMiddleFrames) {
    const Case& c = GetParam();
    std::array<float, 5> hz = c.in;
    // The repair works in place, so each variant gets its own copy of the input.
    correctFiveFrames<F0RTTraits>(hz, c.force);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(hz[k], c.out[k], 0.05f) << "frame " << k + 1;
    std::array<float, 5> trans = c.in;
    correctFiveFrames<TransRTTraits>(trans, c.force);
    // The second variant is held against the first one's result, with a tighter tolerance than the
    // table's 0.05 Hz.
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(trans[k], hz[k], 0.01f) << "frame " << k + 1;
}

// Test names may not contain spaces, so the cases are named by index and not by their
// descriptions.
INSTANTIATE_TEST_SUITE_P(Table, FiveFrameCorrection, testing::ValuesIn(cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The weights sum to 0.99, so the result is about -1351 cents, 13.65 cents above 200 Hz: 200 *
// 2^(13.65 / 1200) = 201.58.
TEST(FiveFrameCorrection, OctaveErrorOnTwoFramesMovesThemOntoTheLineWithItsSlightlyShortWeights) {
    std::array<float, 5> hz{200, 200, 400, 400, 200};
    correctFiveFrames<F0RTTraits>(hz, false);
    // 0.33 + 0.66 of the cents of 200 Hz (-1365): 0.99 · -1365 cents, a little above 200 Hz.
    EXPECT_NEAR(hz[2], 201.58f, 0.05f);
    EXPECT_NEAR(hz[3], 201.58f, 0.05f);
    // Frames that need no repair must come back exactly, without rounding from a trip through
    // cents.
    EXPECT_EQ(hz[1], 200.0f);
    EXPECT_EQ(hz[4], 200.0f);
}

// Cents count from 440 Hz, 1200 to the octave. Zero and negative pitches map to -FLT_MAX, which
// converts back to exactly 0 Hz, so "unvoiced" survives the round trip.
TEST(PitchUnits, CentsAndHzConvertBothWaysWithNoPitchForUnvoiced) {
    EXPECT_FLOAT_EQ(hzToCents<F0RTTraits>(440.0f), 0.0f);
    EXPECT_NEAR(hzToCents<F0RTTraits>(880.0f), 1200.0f, 1e-3f);
    EXPECT_NEAR(hzToCents<TransRTTraits>(880.0f), 1200.0f, 1e-2f);
    EXPECT_EQ(hzToCents<F0RTTraits>(0.0f), -FLT_MAX);
    EXPECT_EQ(hzToCents<TransRTTraits>(-3.0f), -FLT_MAX);
    EXPECT_EQ(centsToHz(-FLT_MAX), 0.0f);
    EXPECT_NEAR(centsToHz(-1200.0f), 220.0f, 1e-3f);
}

}  // namespace pitch_correction_test
