#include "kestrane/signal/TransformerUtilities.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

using namespace kestrane::signal;

TEST(TransformerUtilities, SnapToScale) {
    const std::array<std::int32_t, 7> major{0, 2, 4, 5, 7, 9, 11};
    struct Case {
        double cents;
        int selector;
        double expected;
    };
    for (const Case& c : std::vector<Case>{{1150, 1, 1200},
                                           {-50, 1, 0},
                                           {1030, 1, 1100},
                                           {1030, 7, 1200},
                                           {390, 0, 400},
                                           {390, -4, 400},
                                           {290, 6, 200},
                                           {2410, 1, 2400},
                                           {-1290, 1, -1300}}) {
        EXPECT_DOUBLE_EQ(snapToScale(c.cents, major, c.selector), c.expected) << c.cents << " " << c.selector;
    }
}

TEST(TransformerUtilities, WrapPhase) {
    constexpr double turn = 2.0 * std::numbers::pi;
    EXPECT_DOUBLE_EQ(wrapPhase(-turn), turn);
    EXPECT_DOUBLE_EQ(wrapPhase(7.0), 7.0 - turn);
    EXPECT_DOUBLE_EQ(wrapPhase(1.0), 1.0);
    EXPECT_DOUBLE_EQ(wrapPhase(0.0), 0.0);
    EXPECT_NEAR(wrapPhase(-1.0), turn - 1.0, 1e-12);
    EXPECT_NEAR(wrapPhase(3 * turn + 0.5), 0.5, 1e-12);
    EXPECT_NEAR(wrapPhase(-3 * turn - 0.5), turn - 0.5, 1e-12);
}

TEST(TransformerUtilities, PitchInHertz) {
    LuTransRT::CSMSFrame frame;
    frame.pitch = 123.0f;
    EXPECT_EQ(pitchHz(frame), 123.0f);
    frame.flags |= frameBits::pitchInCents;
    struct Case {
        float cents;
        float hertz;
    };
    for (const Case& c : std::vector<Case>{{0, 440}, {-1200, 220}, {1200, 880}, {noPitch, 0}}) {
        frame.pitch = c.cents;
        EXPECT_NEAR(pitchHz(frame), c.hertz, 1e-3f) << c.cents;
    }
}
