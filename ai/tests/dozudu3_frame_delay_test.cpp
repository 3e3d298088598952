#include "kestrane/ai/dozudu3/DoZudu3FrameDelay.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dozudu3_frame_delay_test {

// A delay of D frames gives back the frame pushed D pushes earlier, and the first frame until there is one.
TEST(DoZudu3FrameDelay, GivesBackTheFramePushedDPushesEarlier) {
    for (const int frames : {1, 4, 15}) {
        SCOPED_TRACE(frames);
        kestrane::ai::DoZudu3FrameDelay delay(2, frames);
        for (int push = 0; push < 40; ++push) {
            std::vector<float> frame{static_cast<float>(push), static_cast<float>(-push)};
            delay.push(frame.data());
            const float expected = static_cast<float>(push < frames ? 0 : push - frames);
            ASSERT_EQ(frame, (std::vector<float>{expected, -expected})) << push;
        }
    }
}

}  // namespace dozudu3_frame_delay_test
