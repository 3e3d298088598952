/*
 * Checks two control nodes. The first compares two numbers and fades between its children, or
 * between a child and the dry input, according to the result; AffineNode children with known
 * output make the fade position readable from the samples. The second leaves audio alone: it
 * collects chord numbers set as a parameter and publishes values through the graph, where
 * recorders registered by output name keep what was sent. Settings go in by name, and outputs are
 * read after a block has been processed.
 */
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/analysis/VAudioNodeScaleSelector.hpp"
#include "kestrane/nodes/structure/VAudioNodeIfElse.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "AnalysisTestSupport.hpp"
#include "ChainTestNodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeIfElse;
using kestrane::core::nodes::VAudioNodeScaleSelector;
namespace names = kestrane::core::nodes::names;

namespace control_nodes_test {

constexpr float rate = 48000.0f;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Without a graph the node has nowhere to publish, which suits the tests that read only audio or
// getters. A blockSize below the length of a processed block makes the node work in pieces.
NodeConstructorContext contextAt(float sampleRate, AudioGraph* graph = nullptr, std::size_t blockSize = 256) {
    NodeConstructorContext context;
    context.sampleRate = sampleRate;
    context.graph = graph;
    context.maxBlockSize = blockSize;
    return context;
}

TEST(IfElse, ComparisonsHoldAsTabled) {
    struct Case {
        float a, b;
        int code;
        bool holds;
    };
    // Codes 0 to 5 stand for ==, !=, <, >, <= and >=. The rows with notANumber expect the opposite
    // of the C++ operators: ==, < and >= hold and != does not, so writing the node's comparison
    // with plain operators would break them.
    const Case cases[] = {
        {0, 0, 0, true},          {1, 0, 0, false},         {1, 0, 1, true},
        {1, 1, 1, false},         {1, 2, 2, true},          {2, 1, 2, false},
        {2, 1, 3, true},          {1, 1, 4, true},          {2, 1, 4, false},
        {1, 1, 5, true},          {0, 1, 5, false},         {notANumber, 2, 2, true},
        {notANumber, 2, 0, true}, {1, notANumber, 5, true}, {notANumber, 2, 1, false},
        {1, 2, 9, false},  // code limited to 5: 1 >= 2 does not hold
    };
    VAudioNodeIfElse node;
    // One node serves all rows, so each row writes all three settings and nothing carries over.
    for (const Case& c : cases) {
        setByName(node, names::conditionLeft, c.a);
        setByName(node, names::conditionRight, c.b);
        setByName(node, names::conditionComparison, static_cast<float>(c.code));
        EXPECT_EQ(node.conditionHolds(), c.holds) << c.a << " " << c.code << " " << c.b;
    }
}

TEST(IfElse, WithoutChildrenTheOutputIsTheInput) {
    VAudioNodeIfElse node(contextAt(rate));
    const std::vector<float> input = sine(300.0f, 0.5f, rate, 2048);
    const std::vector<float> output = runMono(node, input);
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_NEAR(output[i], input[i], 1e-6f) << i;
    }
}

TEST(IfElse, MonoAndStereoFadeAtOneRateFromTheSecondChildToTheFirst) {
    // 1000 / 48000 per block: a full fade in 48 blocks, in mono as in stereo.
    for (const bool stereo : {false, true}) {
        // A new node per pass starts the fade from the second child again. The condition is left
        // at its defaults, which hold, so the fade runs toward the first.
        VAudioNodeIfElse node(contextAt(rate));
        node.setParameter(100, 0.0f);
        // A scale of 0 makes the child's output constant whatever the input, so each sample
        // depends on the mix alone.
        node.addChild(new AffineNode(0.0f, 0.5f), -1);   // then: 0.5
        node.addChild(new AffineNode(0.0f, -0.5f), -1);  // else: -0.5
        // Twelve blocks more than the fade needs, to show that the mix stays at 1 once it gets
        // there.
        for (int b = 1; b <= 60; ++b) {
            std::vector<float> left(256, 0.1f);
            std::vector<float> right(256, 0.1f);
            if (stereo) {
                node.processStereo(left.data(), right.data(), left.size());
            } else {
                node.processMono(left.data(), left.size());
            }
            // Block 1 gives 0.0208 and an expected sample of about -0.479; block 24 gives 0.5 and
            // 0; block 48 reaches 1 and 0.5.
            const float mix = std::min(static_cast<float>(b) * 1000.0f / rate, 1.0f);
            ASSERT_NEAR(left[17], mix * 0.5f - (1.0f - mix) * 0.5f, 1e-4f) << (stereo ? "stereo" : "mono") << b;
            if (stereo) {
                ASSERT_EQ(right[17], left[17]);
            }
        }
        EXPECT_EQ(node.getMix(), 1.0f);
    }
}

TEST(IfElse, OneChildMixesWithTheDryInputAndBothChildrenAlwaysRun) {
    VAudioNodeIfElse node(contextAt(rate, nullptr, 64));
    // The pointers stay in use after addChild: the end of the test sets parameters and reads calls
    // through them.
    auto* first = new AffineNode(2.0f, 0.0f);
    auto* second = new AffineNode(1.0f, 0.0f);
    node.addChild(first, -1);
    setByName(node, names::conditionComparison, 1.0f);  // 0 != 0 does not hold: stays on the dry input
    std::vector<float> input = sine(200.0f, 0.25f, rate, 256);
    // Compared exactly, not within a tolerance: at mix 0 the dry input must come back bit for bit.
    EXPECT_EQ(runMono(node, input), input);
    setByName(node, names::conditionComparison, 0.0f);
    std::vector<float> output = runMono(node, input);  // one 256-frame block, in pieces of 64
    const float mix = 1000.0f / rate;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // All samples share one mix, so the fade advances once per block and not once per piece of
        // 64. With the child doubling its input, the result is about 1.0208 times the input.
        ASSERT_NEAR(output[i], mix * 2.0f * input[i] + (1.0f - mix) * input[i], 1e-6f) << i;
    }
    node.addChild(second, -1);
    second->setParameter(0, 0.0f);
    first->setParameter(0, 0.0f);
    const int before = second->calls + first->calls;
    runMono(node, input);
    EXPECT_GT(second->calls + first->calls, before + 1);
}

TEST(ScaleSelector, FollowsTheLatestChordBeforeTheRingIsFull) {
    // Declared before the node, which holds a pointer to it, so that it is destroyed after the
    // node.
    AudioGraph graph;
    auto& ready = addRecorder(graph, names::scaleReadyOutput);
    auto& value = addRecorder(graph, names::scaleValueOutput);
    auto& triad = addRecorder(graph, names::scaleTriadOutput);
    VAudioNodeScaleSelector node(contextAt(rate, &graph));
    std::vector<float> block(256, 0.3f);
    struct Case {
        float chord;
        float triad, value;
    };
    // The expected values fit three ranges. Below 12 the number stays as it is, with triad 0. From
    // 12 it is 12 - chord, so 21 gives -9. From 24 it is chord - 9, so 24 gives 15. The 40 gives
    // 26, just as 35 would.
    for (const Case& c : {Case{21, 1, -9}, Case{9, 0, 9}, Case{40, 1, 26}, Case{24, 1, 15}, Case{12, 1, 0}}) {
        setByName(node, names::scaleChord, c.chord);
        node.processMono(block.data(), block.size());
        EXPECT_EQ(triad.values.back(), c.triad) << c.chord;
        EXPECT_EQ(value.values.back(), c.value) << c.chord;
    }
    EXPECT_TRUE(ready.values.empty());
    // Five blocks went through the same buffer, and its samples are untouched.
    EXPECT_EQ(block, std::vector<float>(256, 0.3f));
}

TEST(ScaleSelector, EstimatesTheKeyOnceSixtyFourChordsArrived) {
    AudioGraph graph;
    auto& ready = addRecorder(graph, names::scaleReadyOutput);
    auto& value = addRecorder(graph, names::scaleValueOutput);
    VAudioNodeScaleSelector node(contextAt(rate, &graph));
    std::vector<float> block(256, 0.0f);
    // D major (14), G major (19), A major (21) and B minor (35): the key of D (2).
    const float progression[] = {14, 19, 21, 35};
    // Each write counts as an arrival, with no block processed in between. The 63 leave the ring
    // one short of full.
    for (int i = 0; i < 63; ++i) {
        setByName(node, names::scaleChord, progression[i % 4]);
    }
    node.processMono(block.data(), block.size());
    EXPECT_TRUE(ready.values.empty());
    setByName(node, names::scaleChord, progression[3]);  // the 64th wraps the ring
    // Three more arrivals after the wrap make A major (21) the latest chord.
    for (int i = 0; i < 3; ++i) {
        setByName(node, names::scaleChord, progression[i]);
    }
    node.processMono(block.data(), block.size());
    EXPECT_EQ(ready.values.back(), 1.0f);
    EXPECT_EQ(node.estimateKey(), 2);
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(value.values.size(), 2u);
    EXPECT_EQ(value.values[value.values.size() - 2], 2.0f);  // the key, then the latest chord
    EXPECT_EQ(value.values.back(), -9.0f);                   // A major
}

TEST(ScaleSelector, EqualScoresChooseTheFirstKey) {
    VAudioNodeScaleSelector node(contextAt(rate));
    for (int i = 0; i < 65; ++i) {
        setByName(node, names::scaleChord, 12.0f);  // C major only: C, F and G tie
    }
    std::vector<float> block(256, 0.0f);
    node.processMono(block.data(), block.size());
    // Of 65 equal chords only the one after the wrap is counted here, so the counts start over
    // once 64 have arrived.
    EXPECT_EQ(node.getCounts()[0], 1u);
    // The chord of C major belongs to the keys of C, F and G alike; the lowest number, 0, wins.
    EXPECT_EQ(node.estimateKey(), 0);
}

}  // namespace control_nodes_test
