// The frame upsampler and the loudness weighting curve.
#include "kestrane/neural/AWeighting.hpp"
#include "kestrane/neural/WindowedUpsampler.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::ai::layers;

// Two frames over four rows with the endpoint give a hop of 4 / 2 = 2 and a window two hops long.
// Row 1 lies halfway between the frames, 0.5 · 0 + 0.5 · 1 = 0.5; rows 2 and 3 both hold the
// current value, as no later frame follows to ramp towards.
TEST(WindowedUpsampler, HopOfTwoWithTheEndpoint) {
    WindowedUpsampler upsampler(2, 4, 1, true);
    EXPECT_EQ(upsampler.hop(), 2);
    EXPECT_EQ(upsampler.window(), (std::vector<float>{0, 0.5f, 1, 0.5f}));
    ASSERT_EQ(upsampler.rows(), 4);
    const float previous = 0, current = 1;
    std::vector<float> rows(4, -1.0f);
    upsampler.upsample(&previous, &current, rows.data(), 1);
    EXPECT_EQ(rows, (std::vector<float>{0, 0.5f, 1, 1}));
}

TEST(WindowedUpsampler, ChannelsGoToTheirColumnsAndConstantsStayConstant) {
    const int block = 256, channels = 30;
    WindowedUpsampler upsampler(2, 2 * block, channels, true);
    ASSERT_EQ(upsampler.rows(), 2 * block);
    std::vector<float> previous(channels), current(channels);
    for (int c = 0; c < channels; ++c)
        previous[c] = current[c] = 0.1f * c - 1.0f;
    // Two spare floats per row keep the fill value of 7, so a write running past the 30 channels
    // shows up.
    const std::size_t stride = channels + 2;
    std::vector<float> rows(2 * block * stride, 7.0f);
    upsampler.upsample(previous.data(), current.data(), rows.data(), stride);
    for (int n = 0; n < 2 * block; ++n) {
        for (int c = 0; c < channels; ++c)
            ASSERT_NEAR(rows[n * stride + c], previous[c], 1e-6) << n << "," << c;
        EXPECT_EQ(rows[n * stride + channels], 7.0f) << "nothing written past a row's channels";
    }
}

TEST(WindowedUpsampler, WithoutTheEndpointTheFramesCrossFade) {
    // P = 2, h = T: the previous value under the falling half, the current under the rising half.
    WindowedUpsampler upsampler(2, 8, 1, false);
    const float previous = 2, current = 6;
    std::vector<float> rows(8);
    upsampler.upsample(&previous, &current, rows.data(), 1);
    const auto& w = upsampler.window();
    for (int n = 0; n < 8; ++n)
        EXPECT_FLOAT_EQ(rows[n], previous * w[n + 8] + current * w[n]) << n;
}

// The first shape has a single frame and no endpoint, so there is no second frame to step to. The
// second shares one row between two frames, which rounds down to a hop of zero. The third has no
// channels.
TEST(WindowedUpsampler, RefusesShapesWithoutAHop) {
    EXPECT_THROW(WindowedUpsampler(1, 4, 1, false), std::invalid_argument);
    EXPECT_THROW(WindowedUpsampler(2, 1, 1, true), std::invalid_argument);
    EXPECT_THROW(WindowedUpsampler(2, 4, 0, true), std::invalid_argument);
}

TEST(AWeighting, CheckValues) {
    // Size 8 at 16 kHz gives 8 / 2 + 1 = 5 bins at 0, 2, 4, 6 and 8 kHz. Size 9 must give the same
    // curve, so the bins are spread evenly up to the Nyquist frequency, not placed at multiples of
    // 16000 / 9.
    const auto small = computeAWeightingDb(16000, 8);
    ASSERT_EQ(small.size(), 5u);
    EXPECT_EQ(small[0], -80.0f);
    EXPECT_NEAR(small[1], 1.20f, 0.01f);
    EXPECT_NEAR(small[2], 0.96f, 0.01f);
    EXPECT_NEAR(small[3], 0.05f, 0.01f);
    EXPECT_NEAR(small[4], -1.14f, 0.01f);
    EXPECT_EQ(computeAWeightingDb(16000, 9), small);

    const auto curve = computeAWeightingDb(24000, 1024);
    ASSERT_EQ(curve.size(), 513u);
    // Bin 43 lies at 43 · 24000 / 1024 ≈ 1008 Hz, next to the 1 kHz point where A-weighting is 0
    // dB.
    EXPECT_NEAR(curve[43], 0.02f, 0.01f);
    EXPECT_NEAR(curve[1], -46.39f, 0.01f);
    EXPECT_NEAR(curve[512], -3.89f, 0.01f);
    // Bin 1 is about 0.73 Hz here, where the curve would fall far below −80 dB without its floor.
    for (float v : computeAWeightingDb(48000, 65536))
        EXPECT_GE(v, -80.0f);

    for (std::uint64_t size : {0u, 1u}) {
        const auto single = computeAWeightingDb(16000, size);
        ASSERT_EQ(single.size(), 1u);
        EXPECT_EQ(single[0], small[4]) << "the Nyquist frequency's value";
    }
}
