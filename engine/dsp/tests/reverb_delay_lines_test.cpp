#include "kestrane/dsp/ReverbAllpass.hpp"
#include "kestrane/dsp/ReverbComb.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kestrane::dsp;

namespace reverb_delay_lines_test {

template <typename Filter>
std::vector<float> impulseSteps(Filter& filter, int steps) {
    std::vector<float> out;
    for (int i = 0; i < steps; ++i)
        out.push_back(filter.process(i == 0 ? 1.0f : 0.0f));
    return out;
}

ReverbComb makeComb(std::vector<float>& line, float feedback, float damping) {
    ReverbComb comb;
    comb.setBuffer(line.data(), static_cast<int>(line.size()));
    comb.setFeedback(feedback);
    comb.setDamp(damping);
    comb.clear();
    return comb;
}

TEST(ReverbComb, ImpulseRecirculatesThroughTheDampedFeedback) {
    std::vector<float> line(4, 9.0f);
    ReverbComb comb = makeComb(line, 0.5f, 0.2f);
    const std::vector<float> expected = {0, 0, 0, 0, 1, 0, 0, 0, 0.4f, 0.08f, 0.016f, 0.0032f, 0.16064f};
    const auto out = impulseSteps(comb, static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6f) << "step " << i;
}

TEST(ReverbComb, FullDampingIsAPureDelay) {
    std::vector<float> line(7);
    ReverbComb comb = makeComb(line, 0.9f, 1.0f);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(comb.process(static_cast<float>(i + 1)), i >= 7 ? static_cast<float>(i - 6) : 0.0f);
}

TEST(ReverbComb, NoDampingAndUnitFeedbackRecirculatesForever) {
    std::vector<float> line(5);
    ReverbComb comb = makeComb(line, 1.0f, 0.0f);
    const std::vector<float> burst = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f};
    for (float v : burst)
        comb.process(v);
    for (int lap = 0; lap < 100; ++lap)
        for (float v : burst)
            ASSERT_EQ(comb.process(0.0f), v);
}

TEST(ReverbComb, SubnormalsAreReadAndStoredAsZero) {
    const float subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    std::vector<float> line(3);
    ReverbComb comb = makeComb(line, 0.5f, 0.5f);
    line[0] = subnormal;
    EXPECT_EQ(comb.process(0.25f), 0.0f);
    EXPECT_EQ(line[0], 0.25f);  // the filter received 0 from the subnormal read

    // A filter memory of 2e-38 halved would be subnormal: it is stored as 0, so nothing reaches the line.
    std::vector<float> line2(1);
    ReverbComb decaying = makeComb(line2, 1.0f, 0.5f);
    line2[0] = 4e-38f;
    decaying.process(0.0f);  // memory: 4e-38 * 0.5 = 2e-38 (normal)
    EXPECT_FLOAT_EQ(line2[0], 2e-38f);
    line2[0] = 0.0f;
    decaying.process(0.0f);  // memory: 2e-38 * 0.5 = 1e-38 (subnormal) -> 0
    EXPECT_EQ(line2[0], 0.0f);
}

TEST(ReverbComb, ClearingKeepsTheFilterMemory) {
    std::vector<float> line(2);
    ReverbComb comb = makeComb(line, 0.5f, 0.25f);
    comb.process(1.0f);
    comb.process(0.0f);
    comb.process(0.0f);  // reads the 1: filter memory becomes 0.75
    comb.clear();
    EXPECT_EQ(line[0], 0.0f);
    EXPECT_EQ(comb.process(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(line[1], 0.75f * 0.25f * 0.5f);
}

TEST(ReverbAllpass, ImpulseGivesTheDiffusedSequence) {
    std::vector<float> line(5, 3.0f);
    ReverbAllpass allpass;
    allpass.setBuffer(line.data(), 5);
    allpass.setFeedback(0.5f);
    allpass.clear();
    const auto out = impulseSteps(allpass, 16);
    for (int i = 0; i < 16; ++i) {
        const float expected = i == 0 ? -1.0f : i == 5 ? 1.0f : i == 10 ? 0.5f : i == 15 ? 0.25f : 0.0f;
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], expected) << "step " << i;
    }
}

TEST(ReverbAllpass, SubnormalInTheLineIsReadAsZero) {
    std::vector<float> line(1, std::numeric_limits<float>::denorm_min());
    ReverbAllpass allpass;
    allpass.setBuffer(line.data(), 1);
    allpass.setFeedback(0.5f);
    EXPECT_EQ(allpass.process(0.3f), -0.3f);
    EXPECT_EQ(allpass.process(0.0f), 0.3f);  // length 1: one step of delay
}

TEST(ReverbDelayLines, ClearingAnEmptyLineWritesNothing) {
    float guard = 5.0f;
    ReverbComb comb;
    comb.setBuffer(&guard, 0);
    comb.clear();
    ReverbAllpass allpass;
    allpass.setBuffer(&guard, -3);
    allpass.clear();
    EXPECT_EQ(guard, 5.0f);
}

}  // namespace reverb_delay_lines_test
