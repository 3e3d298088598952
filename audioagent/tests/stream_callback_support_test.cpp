#include "kestrane/audioagent/StreamCallbackSupport.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <vector>

namespace kestrane::audioagent {
namespace stream_callback_support_test {

TEST(FillChannelBuffers, FillsTheFirstFramesOfEveryChannel) {
    for (const float value : {0.0f, -0.0f, 0.25f}) {
        std::vector<float> left(8, 9.0f), right(8, 9.0f);
        float* channels[] = {left.data(), right.data()};
        fillChannelBuffers(channels, 2, 5, value);
        for (const auto* channel : {&left, &right}) {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ((*channel)[i], value);
                EXPECT_EQ(std::signbit((*channel)[i]), std::signbit(value));
            }
            EXPECT_EQ((*channel)[5], 9.0f);
        }
    }
}

TEST(FillChannelBuffers, RangeFormFillsOnlyTheGivenChannels) {
    std::vector<float> first(4, 1.0f), second(4, 1.0f), third(4, 1.0f);
    float* channels[] = {first.data(), second.data(), third.data()};
    fillChannelBuffers(std::span<float* const>(channels + 1, 2), 4, 0.0f);
    EXPECT_EQ(first, std::vector<float>(4, 1.0f));
    EXPECT_EQ(second, std::vector<float>(4, 0.0f));
    EXPECT_EQ(third, std::vector<float>(4, 0.0f));
}

TEST(FormatPulseError, NoErrorForZeroAndCode18WithLibpulsesTextOtherwise) {
    EXPECT_FALSE(formatPulseError(PA_OK, "Can't open the stream"));
    const auto error = formatPulseError(PA_ERR_NOENTITY, "Can't open the stream");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 18);
    EXPECT_EQ(error->description, "Can't open the stream, paErrorCode=" + std::to_string(PA_ERR_NOENTITY) +
                                      ", paErrorDescr=" + pa_strerror(PA_ERR_NOENTITY));
}

}  // namespace stream_callback_support_test
}  // namespace kestrane::audioagent
