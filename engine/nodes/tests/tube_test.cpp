/*
 * Sends tiny blocks with hand-computed results through an FAudioNodeTube and checks which children
 * run and in what order. The AffineNode children multiply by their first argument, add their
 * second and count their calls, so a wrong order or a child that should be off shows in the
 * samples or the count. Samples are changed in place, and one test feeds the output of one call
 * into the next.
 */
#include "ChainTestNodes.hpp"

#include "kestrane/nodes/structure/FAudioNodeTube.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using kestrane::core::AudioBuffer;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeTube;

TEST(Tube, Identity) {
    FAudioNodeTube tube;
    EXPECT_EQ(tube.getTypeName(), "FAudioNodeTube");
    EXPECT_EQ(tube.getVersion(), "1.0.1");
    EXPECT_TRUE(tube.hasChildren());
}

TEST(Tube, WithoutEnabledChildrenLeavesTheBlockAlone) {
    FAudioNodeTube tube;
    auto* off = new AffineNode(0.0f, 0.5f);
    // Setting parameter 0 to 0 disables the child. Had it run, every sample would have become 0.5.
    off->setParameter(0, 0.0f);
    tube.addChild(off, -1);
    std::vector<float> left{0.1f, -0.7f, 0.3f};
    std::vector<float> right{0.9f, 0.2f, -0.4f};
    const std::vector<float> leftBefore = left;
    const std::vector<float> rightBefore = right;
    tube.processMono(left.data(), left.size());
    EXPECT_EQ(left, leftBefore);
    tube.processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, leftBefore);
    EXPECT_EQ(right, rightBefore);
    EXPECT_EQ(off->calls, 0);
}

// Each operation runs the enabled children in order on the previous one's output: (x + 0.1) * 2, the
// disabled child in the middle skipped.
TEST(Tube, RunsEnabledChildrenInOrderInEveryForm) {
    FAudioNodeTube tube;
    tube.addChild(new AffineNode(1.0f, 0.1f), -1);
    auto* off = new AffineNode(100.0f, 0.0f);
    off->setParameter(0, 0.0f);
    tube.addChild(off, -1);
    tube.addChild(new AffineNode(2.0f, 0.0f), -1);

    std::vector<float> mono{0.0f, 0.2f};
    tube.processMono(mono.data(), mono.size());
    EXPECT_FLOAT_EQ(mono[0], 0.2f);
    EXPECT_FLOAT_EQ(mono[1], 0.6f);

    std::vector<float> left{0.0f};
    std::vector<float> right{-0.1f};
    tube.processStereo(left.data(), right.data(), 1);
    EXPECT_FLOAT_EQ(left[0], 0.2f);
    EXPECT_FLOAT_EQ(right[0], 0.0f);

    AudioBuffer buffer;
    buffer.channelCount = 2;
    buffer.frameCount = 1;
    buffer.channels[0] = left.data();
    buffer.channels[1] = right.data();
    // Works on the results of the stereo call: left goes from 0.2 to (0.2 + 0.1) * 2 = 0.6, right
    // from 0 to 0.2.
    tube.process(buffer);
    EXPECT_FLOAT_EQ(left[0], 0.6f);
    EXPECT_FLOAT_EQ(right[0], 0.2f);
    EXPECT_EQ(off->calls, 0);
}

TEST(Tube, ThreeChannelsFailInTheFirstEnabledChild) {
    FAudioNodeTube tube;
    std::vector<float> samples(4);
    AudioBuffer buffer;
    buffer.channelCount = 3;
    buffer.frameCount = 1;
    buffer.channels = {samples.data(), samples.data() + 1, samples.data() + 2};
    // An empty tube accepts three channels; the exception comes only once an enabled child has to
    // process them.
    EXPECT_NO_THROW(tube.process(buffer));
    tube.addChild(new FAudioNode(), -1);
    EXPECT_THROW(tube.process(buffer), std::runtime_error);
}
