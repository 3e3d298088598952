// Mixes, switch, null and extern nodes, with children whose effect on the signal is known.
#include "AnalysisTestSupport.hpp"
#include "ChainTestNodes.hpp"
#include "kestrane/nodes/structure/FAudioNodeExtern.hpp"
#include "kestrane/nodes/structure/FAudioNodeMix.hpp"
#include "kestrane/nodes/structure/FAudioNodeMixFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeMixN.hpp"
#include "kestrane/nodes/structure/FAudioNodeNull.hpp"
#include "kestrane/nodes/structure/FAudioNodeSwitch.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeExtern;
using kestrane::core::nodes::FAudioNodeMix;
using kestrane::core::nodes::FAudioNodeMixFFT;
using kestrane::core::nodes::FAudioNodeMixN;
using kestrane::core::nodes::FAudioNodeNull;
using kestrane::core::nodes::FAudioNodeSwitch;
using kestrane::core::nodes::NodeConstructorContext;

namespace structure_nodes_test {

// A block of one repeated value lets the expected output be worked out by hand as a single number,
// whatever sample is looked at.
std::vector<float> constant(float value, std::size_t frames = 256) { return std::vector<float>(frames, value); }

// Returns a raw pointer that the tests hand to a parent node and do not delete themselves. Its
// effect is a plain factor, with an offset of zero.
AffineNode* scaleBy(float scale) { return new AffineNode(scale, 0.0f); }

TEST(MixNode, SumsBothChildrenWithTheirVolumes) {
    FAudioNodeMix mix;
    mix.setChildA(scaleBy(0.5f));
    mix.setChildB(scaleBy(-0.25f));
    mix.setParameter(FAudioNodeMix::volumeBId, 0.5f);
    std::vector<float> block = constant(0.8f);
    mix.processMono(block.data(), block.size());
    EXPECT_NEAR(block[100], 0.8f * 0.5f - 0.8f * 0.25f * 0.5f, 1e-6);
}

// Each channel is mixed on its own: 0.3 doubles to 0.6, while 0.7 would give 1.4 and is limited to
// 1.0.
TEST(MixNode, TwoPassThroughChildrenDoubleTheInputWithinLimits) {
    FAudioNodeMix mix;
    mix.setChildA(scaleBy(1.0f));
    mix.setChildB(scaleBy(1.0f));
    std::vector<float> left = constant(0.3f), right = constant(0.7f);
    mix.processStereo(left.data(), right.data(), left.size());
    EXPECT_FLOAT_EQ(left[0], 0.6f);
    EXPECT_FLOAT_EQ(right[0], 1.0f);
}

TEST(MixNode, LoneEnabledChildIsScaledByItsOwnGainOnly) {
    FAudioNodeMix mix;
    mix.setParameter(FAudioNodeMix::volumeAId, 0.2f);
    mix.setParameter(FAudioNodeMix::volumeBId, 0.5f);
    mix.setChildA(scaleBy(1.0f));
    mix.setChildB(scaleBy(2.0f));
    // Parameter 0 switches a node on or off. With A off, the result is 0.25 * 2 * 0.5 = 0.25; A's
    // volume of 0.2 must not enter into it, nor may the untouched input be added in A's place.
    mix.getChildA()->setParameter(0, 0.0f);
    std::vector<float> block = constant(0.25f);
    mix.processMono(block.data(), block.size());
    EXPECT_FLOAT_EQ(block[0], 0.25f);  // B doubles, its gain halves
    mix.getChildB()->setParameter(0, 0.0f);
    block = constant(0.25f);
    mix.processMono(block.data(), block.size());
    EXPECT_FLOAT_EQ(block[0], 0.25f);  // neither runs: unchanged
}

// A smoothing time of 10 ms is 441 samples at 44100 Hz, so the gain keeps the share exp(-1/441),
// about 0.9977, of its distance to the target with each sample. The change from 1 to 0 is already
// one step along at the first sample and has reached about 0.56 at the 256th.
TEST(MixNode, GainsFollowWithTheSmoothingTime) {
    FAudioNodeMix mix;  // 44100 Hz
    mix.setChildA(new FAudioNode());
    mix.setParameter(FAudioNodeMix::smoothingTimeId, 10.0f);
    mix.setParameter(FAudioNodeMix::volumeAId, 0.0f);
    std::vector<float> block = constant(1.0f);
    mix.processMono(block.data(), block.size());
    const float c = std::exp(-1.0f / 441.0f);
    EXPECT_NEAR(block[0], c, 1e-6);
    EXPECT_NEAR(block[255], std::pow(c, 256.0f), 1e-4);
}

// 1000 frames are 15 times 64 plus 40, so both whole blocks and a shorter remainder are exercised.
// The whole buffer must hold 0.8 * (0.5 + 0.25) = 0.6, without a gap or a jump where one piece
// meets the next.
TEST(MixNode, TakesBlocksLongerThanItsBlockSize) {
    NodeConstructorContext context;
    context.maxBlockSize = 64;
    FAudioNodeMix mix(context);
    mix.setChildA(scaleBy(0.5f));
    mix.setChildB(scaleBy(0.25f));
    std::vector<float> block = constant(0.8f, 1000);
    mix.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.6f, 1000));
}

TEST(MixNNode, WeightsChildrenByTheVolumeList) {
    // The capture has to exist before the list is set, because the mismatch is logged during that
    // call.
    EngineLogCapture log;
    FAudioNodeMixN mix;
    for (float scale : {1.0f, -1.0f, 0.5f})
        mix.addChild(scaleBy(scale), -1);
    // The space after the comma is accepted. Two volumes for three children is a warning and not
    // an error: the values are stored and the node still mixes.
    EXPECT_EQ(mix.setParameterList(FAudioNodeMixN::volumesId, "0.5, 0.25"), FAudioNodeMixN::volumesId);
    EXPECT_EQ(mix.getVolumes(), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_TRUE(log.contains("FAudioNodeMixN: number of volume values (2) does not match number of child nodes (3)"));
    std::vector<float> block = constant(0.4f);
    mix.processMono(block.data(), block.size());
    // The third child has no volume: it gets 1 / 2.
    EXPECT_NEAR(block[7], 0.4f * 0.5f - 0.4f * 0.25f + 0.2f * 0.5f, 1e-6);

    // A further list is appended to the stored volumes instead of replacing them, here filling the
    // place of the third child.
    mix.setParameterList(FAudioNodeMixN::volumesId, "1");
    EXPECT_EQ(mix.getVolumes(), (std::vector<float>{0.5f, 0.25f, 1.0f}));
}

// An index outside the list changes nothing and does not make the list grow; 2 is tested because
// it is just past the last element. A valid index stores the value limited to 1, so 3.0 becomes
// 1.0.
TEST(MixNNode, ElementsChangeOnlyExistingVolumes) {
    FAudioNodeMixN mix;
    mix.setParameterList(FAudioNodeMixN::volumesId, "0.5,0.5");
    for (const int index : {5, -1, 2})
        EXPECT_EQ(mix.setParameterElement(FAudioNodeMixN::volumesId, index, 0.3f), 2);
    EXPECT_EQ(mix.getVolumes(), (std::vector<float>{0.5f, 0.5f}));
    mix.setParameterElement(FAudioNodeMixN::volumesId, 1, 3.0f);
    EXPECT_EQ(mix.getVolumes(), (std::vector<float>{0.5f, 1.0f}));
    // For a parameter that is not a list the index is ignored, so element 7 of parameter 0 simply
    // switches the node off.
    EXPECT_EQ(mix.setParameterElement(0, 7, 0.0f), 0);
    EXPECT_FALSE(mix.isEnabled());
}

// Two children without volumes get 1/2 each: 0.8 * (1 + 0.5) / 2 = 0.6 on the left, and -0.4 *
// 0.75 = -0.3 on the right.
TEST(MixNNode, WithoutVolumesChildrenShareEqually) {
    FAudioNodeMixN mix;
    mix.addChild(scaleBy(1.0f), -1);
    mix.addChild(scaleBy(0.5f), -1);
    std::vector<float> left = constant(0.8f), right = constant(-0.4f);
    mix.processStereo(left.data(), right.data(), left.size());
    EXPECT_NEAR(left[0], 0.6f, 1e-6);
    EXPECT_NEAR(right[0], -0.3f, 1e-6);
}

// No children and no enabled children are different cases. The first leaves the block as it is,
// the second clears it, whereas FAudioNodeMix leaves the block unchanged when both of its children
// are off.
TEST(MixNNode, SilenceWhenEveryChildIsDisabledAndPassThroughWithoutChildren) {
    FAudioNodeMixN empty;
    std::vector<float> block = constant(0.4f);
    empty.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.4f));

    FAudioNodeMixN mix;
    mix.addChild(scaleBy(1.0f), -1);
    mix.getChildren()[0]->setParameter(0, 0.0f);
    mix.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.0f));
}

// setParameter drops the old list and leaves one value, limited from 1.7 to 1.0, while
// setParameterList adds to what is there.
TEST(MixNNode, SingleValueReplacesTheList) {
    FAudioNodeMixN mix;
    mix.addChild(scaleBy(1.0f), -1);
    mix.setParameterList(FAudioNodeMixN::volumesId, "0.1,0.2");
    EXPECT_EQ(mix.setParameter(FAudioNodeMixN::volumesId, 1.7f), FAudioNodeMixN::volumesId);
    EXPECT_EQ(mix.getVolumes(), std::vector<float>{1.0f});
}

// A switch over three children that add 1, 2 and 3 (then limited by nothing: the switch adds no clamp).
struct SwitchCase {
    // Counted from 1. It is a float like other parameter values, so fractions and values out of
    // range have to be handled.
    float selection;
    // The input is silence, so the output equals the offset of the child that ran.
    float expected;
};

class SwitchSelection : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchSelection, RunsOnlyTheSelectedChild) {
    FAudioNodeSwitch select;
    std::vector<AffineNode*> children;
    for (float offset : {1.0f, 2.0f, 3.0f}) {
        // The pointers are also kept here so that the call counts can be read after processing.
        children.push_back(new AffineNode(1.0f, offset));
        select.addChild(children.back(), -1);
    }
    children[1]->setParameter(0, 0.0f);  // disabled, and still run when selected
    EXPECT_EQ(select.setParameter(FAudioNodeSwitch::selectionId, GetParam().selection), FAudioNodeSwitch::selectionId);
    std::vector<float> block = constant(0.0f, 8);
    select.processMono(block.data(), block.size());
    EXPECT_EQ(block[0], GetParam().expected);
    // The output alone would not reveal a child that ran and had its result thrown away, so the
    // calls of all three are added up.
    int calls = 0;
    for (const AffineNode* child : children)
        calls += child->calls;
    EXPECT_EQ(calls, 1);
}

// 2 picks the disabled child, 7 is limited to the last child, 0 and -3 to the first, and 2.9 is
// cut to 2 instead of being rounded to 3.
INSTANTIATE_TEST_SUITE_P(Table, SwitchSelection,
                         testing::Values(SwitchCase{2.0f, 2.0f}, SwitchCase{7.0f, 3.0f}, SwitchCase{0.0f, 1.0f},
                                         SwitchCase{-3.0f, 1.0f}, SwitchCase{2.9f, 2.0f}));

// Both channels keep their own values: the switch does not average them when it has nothing to
// run.
TEST(SwitchNode, WithoutTheSelectedChildTheBlockPasses) {
    FAudioNodeSwitch select;
    select.setParameter(FAudioNodeSwitch::selectionId, 3.0f);  // no children: stores 1
    std::vector<float> left = constant(0.5f), right = constant(0.1f);
    select.processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, constant(0.5f));
    EXPECT_EQ(right, constant(0.1f));
}

// By default both channels receive the average, (0.9 + 0.5) / 2 = 0.7. Setting parameter 100 to
// zero turns that off; right still holds 0.7 from the first pass, so the two channels must now
// stay different.
TEST(NullNode, DownmixesStereoByDefaultOnly) {
    FAudioNodeNull null;
    std::vector<float> left = constant(0.9f), right = constant(0.5f);
    null.processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, constant(0.7f));
    EXPECT_EQ(right, constant(0.7f));
    null.setParameter(100, 0.0f);
    left = constant(0.9f);
    null.processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, constant(0.9f));
    EXPECT_EQ(right, constant(0.7f));
}

TEST(ExternNode, HandsTheAveragedBlockAndItsIndexToTheHostCallback) {
    FakeEngineServices engine;
    int seenIndex = -1;
    std::size_t seenFrames = 0;
    // The callback works in place on a single channel. It captures locals by reference, so those
    // must live as long as the node may call it; seenIndex starts at -1 to tell a missing call
    // from a real index.
    engine.externalProcessor = [&](float* samples, std::size_t frames, int index) {
        seenIndex = index;
        seenFrames = frames;
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] *= -1.0f;
    };
    NodeConstructorContext context;
    context.engine = &engine;
    FAudioNodeExtern node(context);
    EXPECT_EQ(node.getParameterId("index"), FAudioNodeExtern::indexId);
    EXPECT_EQ(node.setParameter(FAudioNodeExtern::indexId, 7.0f), FAudioNodeExtern::indexId);
    std::vector<float> left = constant(0.6f, 128), right = constant(0.2f, 128);
    node.processStereo(left.data(), right.data(), 128);
    EXPECT_EQ(seenIndex, 7);
    EXPECT_EQ(seenFrames, 128u);
    // The callback gets the average, (0.6 + 0.2) / 2 = 0.4, and its inverted result is written to
    // both channels.
    EXPECT_EQ(left, constant(-0.4f, 128));
    EXPECT_EQ(right, left);
}

// A missing engine and an engine whose callback is unset are separate conditions, and in both the
// block must come through unchanged.
TEST(ExternNode, PassesWithoutAnEngineOrCallback) {
    FAudioNodeExtern alone;
    std::vector<float> block = constant(0.3f);
    alone.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.3f));

    FakeEngineServices engine;
    NodeConstructorContext context;
    context.engine = &engine;
    FAudioNodeExtern withoutCallback(context);
    withoutCallback.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.3f));
}

// One second of a sine through the band-limiting mix (both children pass their input): the level of that
// frequency in the last half second, relative to the input's.
double bandLevel(double frequency) {
    FAudioNodeMixFFT mix;
    mix.setChildA(scaleBy(1.0f));
    mix.setChildB(scaleBy(1.0f));
    std::vector<float> x = kestrane::dsp::testing::sine(frequency, 44100.0, 44100);
    // 44100 is not a multiple of 256, so the last call gets only the 68 samples that remain.
    for (std::size_t start = 0; start < x.size(); start += 256) {
        mix.processMono(x.data() + start, std::min<std::size_t>(256, x.size() - start));
    }
    // The first half second is dropped to keep the start-up of the node out of the measurement.
    // The 22050 samples left hold a whole number of cycles of every frequency tested, for example
    // 25 at 50 Hz, so little leaks in from cut-off cycles.
    const std::vector<float> tail(x.begin() + 22050, x.end());
    // A sine of amplitude A over N samples gives a magnitude of A * N / 2. Multiplying by 2 / N
    // recovers A, and dividing by 0.5 makes an amplitude of 0.5 read as level 1.
    return std::abs(kestrane::dsp::testing::spectrumAt(tail, frequency, 44100.0)) * 2.0 / tail.size() / 0.5;
}

TEST(MixFFTNode, RemovesHumAndTheReferenceToneAndKeepsTheVoiceBand) {
    struct Case {
        double frequency;
        double level;  // relative to the input's
    };
    // 440 Hz lies between the kept 300 and 1000 Hz, so it has to be cut out of the band
    // separately, while 50 and 4000 Hz lie outside it.
    for (const Case& c : {Case{50.0, 0.0}, {440.0, 0.0}, {4000.0, 0.0}, {300.0, 1.0}, {1000.0, 1.0}, {3000.0, 1.0}}) {
        EXPECT_NEAR(bandLevel(c.frequency), c.level, 0.02) << c.frequency << " Hz";
    }
}

TEST(MixFFTNode, OutputLagsByTheFrameLessOneHop) {
    FAudioNodeMixFFT mix;
    mix.setChildA(scaleBy(1.0f));
    mix.setChildB(scaleBy(1.0f));
    std::vector<float> x = kestrane::dsp::testing::sine(1000.0, 44100.0, 2048);
    mix.processMono(x.data(), 256);
    mix.processMono(x.data() + 256, 256);
    mix.processMono(x.data() + 512, 256);
    // The first frame completes after 256 samples, but its output is the faded-in start of the window.
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(x[i], 0.0f) << i;
    EXPECT_LT(kestrane::dsp::testing::rms(x.data(), 640), 0.02);
    EXPECT_GT(kestrane::dsp::testing::rms(x.data() + 768, 768 - 512 + 0), 0.3);
}

// The delay must equal the FFT size for every overlap, so changing the overlap must not shift the
// output in time.
TEST(MixFFTNode, OutputLagsByTheFrameLength) {
    for (const float fftSize : {256.0f, 512.0f, 1024.0f, 2048.0f}) {
        for (const float overlap : {2.0f, 4.0f, 8.0f}) {
            FAudioNodeMixFFT mix;
            mix.setChildA(scaleBy(1.0f));
            mix.setChildB(scaleBy(1.0f));
            // The settings are looked up by name, so this also depends on the names fftSize and
            // overlap staying as they are.
            mix.setParameter(mix.getParameterId("fftSize"), fftSize);
            mix.setParameter(mix.getParameterId("overlap"), overlap);
            std::vector<float> input(16384);
            std::uint32_t state = 7;
            for (float& sample : input) {
                // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise
                // on every run. Noise is used because a sine matches itself again after each
                // period and would leave the lag ambiguous.
                state = state * 1664525u + 1013904223u;
                // The upper 24 bits divided by 2^24 give a value from 0 up to 1, so samples stay
                // within about -0.2 to 0.2 and even a doubled sum is far from 1.
                sample = 0.4f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
            }
            // Processing overwrites its buffer, so the input is kept apart for the comparison.
            std::vector<float> output = input;
            for (std::size_t start = 0; start < output.size(); start += 256) {
                mix.processMono(output.data() + start, 256);
            }
            EXPECT_EQ(kestrane::dsp::testing::measuredLag(input, output, 4096), static_cast<std::size_t>(fftSize))
                << "fftSize " << fftSize << ", overlap " << overlap;
        }
    }
}

// Both children have to be present and enabled. Otherwise the block passes at once, without the
// usual delay, and the remaining enabled child is not run either, which the call counts confirm.
TEST(MixFFTNode, PassesWithoutRunningChildrenWhenOneIsMissingOrDisabled) {
    FAudioNodeMixFFT mix;
    auto* a = scaleBy(0.5f);
    mix.setChildA(a);
    std::vector<float> block = constant(0.4f);
    mix.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.4f));
    auto* b = scaleBy(0.5f);
    mix.setChildB(b);
    b->setParameter(0, 0.0f);
    mix.processMono(block.data(), block.size());
    EXPECT_EQ(block, constant(0.4f));
    EXPECT_EQ(a->calls + b->calls, 0);
}

}  // namespace structure_nodes_test
