// The four delay lines and the granulator, measured on impulses, ramps and sines.
#include "kestrane/nodes/time/FAudioNodeDelay.hpp"
#include "kestrane/nodes/time/FAudioNodeRDelay.hpp"
#include "kestrane/nodes/time/VAudioNodeDelay.hpp"
#include "kestrane/nodes/time/VAudioNodeGranulator.hpp"
#include "kestrane/nodes/time/VAudioNodeRDelay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

using kestrane::core::VariableFloat;
using kestrane::core::VariableInteger;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeDelay;
using kestrane::core::nodes::FAudioNodeRDelay;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeDelay;
using kestrane::core::nodes::VAudioNodeGranulator;
using kestrane::core::nodes::VAudioNodeRDelay;

namespace delay_nodes_test {

// 1000 Hz makes times in seconds read as thousands of samples: 0.1 s is 100 samples, the ring 10000.
NodeConstructorContext at1k() {
    NodeConstructorContext context;
    context.sampleRate = 1000.0f;
    return context;
}

// Runs `input` through the node in blocks of `block` frames.
std::vector<float> run(FAudioNode& node, std::vector<float> input, std::size_t block = 256) {
    // `input` is the function's own copy, processed in place and returned, so callers can still
    // compare with what they passed. The node keeps its state, so a second run continues where the
    // first one stopped.
    for (std::size_t start = 0; start < input.size(); start += block) {
        node.processMono(input.data() + start, std::min(block, input.size() - start));
    }
    return input;
}

std::vector<float> impulse(std::size_t length) {
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    return x;
}

// Repeats every 1000 samples and holds no value twice within that span, so a delay that is off by
// even one sample shows.
std::vector<float> ramp(std::size_t length) {
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(i % 1000) / 1000.0f;
    return x;
}

float valueOf(const FAudioNode& node, const char* name) {
    // The cast is unchecked: `name` has to belong to a float variable, just as integerOf needs an
    // integer one.
    return static_cast<const VariableFloat*>(node.getVariables().at(name))->value;
}

int integerOf(const FAudioNode& node, const char* name) {
    return static_cast<const VariableInteger*>(node.getVariables().at(name))->value;
}

// 0.1 s is 100 samples, which is no multiple of the 256-frame block, so delayed samples cross
// block boundaries. The match is exact, since a delay by whole samples needs no interpolation; the
// first 100 outputs are the empty ring.
TEST(PlainDelay, DelaysByWholeSamplesAcrossBlockBoundaries) {
    FAudioNodeDelay delay(at1k());
    delay.setParameter(FAudioNodeDelay::delayTimeId, 0.1f);
    const std::vector<float> in = ramp(3000);
    const std::vector<float> out = run(delay, in, 256);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], i < 100 ? 0.0f : in[i - 100]) << i;
}

TEST(PlainDelay, NoDelayAndTheFullRingBothPassTheBlock) {
    // 10 s is the full 10000 samples of the ring, so the read position wraps onto the sample just
    // written and the result is the same as with no delay.
    for (const float seconds : {0.0f, 10.0f}) {
        FAudioNodeDelay delay(at1k());
        delay.setParameter(FAudioNodeDelay::delayTimeId, seconds);
        const std::vector<float> in = ramp(600);
        EXPECT_EQ(run(delay, in), in) << seconds;
    }
}

TEST(PlainDelay, DisablingWithZeroClearsTheRing) {
    // Both values disable the node, but only exactly 0 empties the ring.
    for (const auto& [disableWith, cleared] : {std::pair{0.0f, true}, std::pair{0.3f, false}}) {
        FAudioNodeDelay delay(at1k());
        delay.setParameter(FAudioNodeDelay::delayTimeId, 0.1f);
        run(delay, std::vector<float>(50, 0.5f));
        delay.setParameter(0, disableWith);
        EXPECT_FALSE(delay.isEnabled());
        // The ring still runs while the node is disabled. Output 60 here is sample 110 overall and
        // reads sample 10, one of the fifty at 0.5, unless the ring was cleared.
        const std::vector<float> out = run(delay, std::vector<float>(100, 0.0f));
        EXPECT_EQ(out[60], cleared ? 0.0f : 0.5f) << disableWith;
    }
}

TEST(EchoDelay, RepeatsSetTheFeedbackFromTheTable) {
    FAudioNodeRDelay echo(at1k());
    // The feedback is 0.01^(1 / repeats), which leaves 1 percent after the given number of
    // repeats: 2 gives 0.1 and 20 gives 0.794. Counts outside 1 to 20 are clamped, so 0 acts as 1
    // and 25 as 20.
    for (const auto& [repeats, feedback] : {std::pair{1.0f, 0.01f}, std::pair{2.0f, 0.1f}, std::pair{20.0f, 0.7943282f},
                                            std::pair{0.0f, 0.01f}, std::pair{25.0f, 0.7943282f}}) {
        EXPECT_EQ(echo.setParameter(FAudioNodeRDelay::repeatsId, repeats), FAudioNodeRDelay::repeatsId);
        EXPECT_NEAR(valueOf(echo, "feedback"), feedback, 1e-6) << repeats;
    }
}

TEST(EchoDelay, RepeatsFallWithTheFeedback) {
    FAudioNodeRDelay echo(at1k());
    echo.setParameter(FAudioNodeRDelay::delayTimeId, 0.1f);
    echo.setParameter(FAudioNodeRDelay::repeatsId, 3.0f);  // feedback 0.01^(1/3)
    const std::vector<float> out = run(echo, impulse(1000));
    const float feedback = std::pow(0.01f, 1.0f / 3.0f);
    EXPECT_EQ(out[0], 1.0f);
    // The first echo is 0.8 of the input and each later one is multiplied by the feedback of
    // 0.2154: 0.8, 0.172, 0.037, 0.008. The dry impulse stays at full level in front of them.
    for (int repeat = 1; repeat <= 4; ++repeat) {
        EXPECT_NEAR(out[100 * repeat], 0.8f * std::pow(feedback, static_cast<float>(repeat - 1)), 1e-6) << repeat;
        EXPECT_EQ(out[100 * repeat + 1], 0.0f);
    }
}

TEST(EchoDelay, IsMonoByDefaultAndTrueStereoWhenMonoIsOff) {
    FAudioNodeRDelay echo(at1k());
    EXPECT_TRUE(echo.isMono());
    std::vector<float> left = impulse(300), right(300, 0.0f);
    echo.setParameter(FAudioNodeRDelay::delayTimeId, 0.1f);
    echo.processStereo(left.data(), right.data(), 300);
    // In mono mode both channels carry the same signal, even though only the left one had input.
    EXPECT_EQ(left, right);
    EXPECT_NEAR(left[100], 0.4f, 1e-6);  // 0.8 of the averaged impulse

    // Id 100 is the mono switch. With it off the left impulse is no longer halved by averaging, so
    // its echo is 0.8 instead of 0.4, and the right side stays silent.
    echo.setParameter(100, 0.0f);
    std::vector<float> l2 = impulse(300), r2(300, 0.0f);
    echo.processStereo(l2.data(), r2.data(), 300);
    EXPECT_NEAR(l2[100], 0.8f, 1e-6);
    EXPECT_EQ(*std::max_element(r2.begin(), r2.end()), 0.0f);
}

TEST(CrossfadingEcho, FeedbackAndRepeatsFollowEachOther) {
    VAudioNodeRDelay echo(at1k());
    EXPECT_EQ(integerOf(echo, "repeats"), 7);
    // The repeats follow from the feedback as ln(0.01) / ln(feedback): 0.5 gives 6.64, shown as 7,
    // and 0.9 gives 43.7, limited to 20. Feedback of 0 and 1, where that formula breaks down,
    // lands on the limits 1 and 20.
    for (const auto& [feedback, repeats] :
         {std::pair{0.5f, 7}, std::pair{0.9f, 20}, std::pair{0.01f, 1}, std::pair{0.0f, 1}, std::pair{1.0f, 20}}) {
        echo.setParameter(VAudioNodeRDelay::feedbackId, feedback);
        EXPECT_EQ(integerOf(echo, "repeats"), repeats) << feedback;
    }
    echo.setParameter(VAudioNodeRDelay::repeatsId, 2.0f);
    EXPECT_NEAR(valueOf(echo, "feedback"), 0.1f, 1e-6);
}

TEST(CrossfadingEcho, DelayZeroEchoesAfterTheWholeRing) {
    VAudioNodeRDelay echo(at1k());
    // Delay 0 reads the oldest sample of the 10000-sample ring, unlike the plain delay, where 0
    // passes the block. One sample more than the ring is just enough to see the echo.
    const std::vector<float> out = run(echo, impulse(10001));
    EXPECT_NEAR(out[10000], 0.8f, 1e-6);
    EXPECT_EQ(*std::max_element(out.begin() + 1, out.begin() + 10000), 0.0f);
}

TEST(CrossfadingEcho, StereoChannelsEchoSeparately) {
    VAudioNodeRDelay echo(at1k());
    // Without a crossfade the new delay applies at once, so the echo levels are exact from the
    // first sample.
    echo.setParameter(VAudioNodeRDelay::crossfadeTimeId, 0.0f);
    echo.setParameter(VAudioNodeRDelay::delayTimeId, 0.05f);
    std::vector<float> left = impulse(200), right(200, 0.0f);
    // The right impulse is offset by 10 samples, so its echo falls on 60 while the left one falls
    // on 50. A zero at right[50] shows that the left echo does not leak across.
    right[10] = 0.5f;
    echo.processStereo(left.data(), right.data(), 200);
    EXPECT_NEAR(left[50], 0.8f, 1e-6);
    EXPECT_NEAR(right[60], 0.4f, 1e-6);
    EXPECT_EQ(right[50], 0.0f);
}

// A sine through the delay; the delay changes from 50 to 80 samples in the middle.
float largestStepOnDelayChange(FAudioNode& delay, int delayId, float crossfadeMs, int crossfadeId) {
    // The crossfade time has to be set before the delay so that it already holds for the first
    // change.
    delay.setParameter(crossfadeId, crossfadeMs);
    delay.setParameter(delayId, 0.05f);
    std::vector<float> sine(4000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin(0.05f * i);
    std::vector<float> first(sine.begin(), sine.begin() + 2000), second(sine.begin() + 2000, sine.end());
    std::vector<float> out = run(delay, first);
    delay.setParameter(delayId, 0.08f);
    const std::vector<float> after = run(delay, second);
    out.insert(out.end(), after.begin(), after.end());
    float largest = 0.0f;
    // Skips the first 1000 samples, where the ring fills and the first delay fades in. The change
    // under test happens at sample 2000.
    for (std::size_t i = 1000; i < out.size(); ++i)
        largest = std::max(largest, std::abs(out[i] - out[i - 1]));
    return largest;
}

TEST(CrossfadingDelays, DelayChangesCrossfadeWithoutClicks) {
    // The steepest step of the sine 0.5 * sin(0.05 i) is 0.025 per sample. A clean crossfade stays
    // near that slope, while a hard jump of 30 samples, or 1.5 radians, must exceed four times it.
    const float sineSlope = 0.5f * 0.05f;
    VAudioNodeDelay plain(at1k()), plainHard(at1k());
    EXPECT_LE(largestStepOnDelayChange(plain, VAudioNodeDelay::delayTimeId, 200.0f, VAudioNodeDelay::crossfadeTimeId),
              sineSlope * 1.5f);
    EXPECT_GT(largestStepOnDelayChange(plainHard, VAudioNodeDelay::delayTimeId, 0.0f, VAudioNodeDelay::crossfadeTimeId),
              sineSlope * 4.0f);
    VAudioNodeRDelay echo(at1k()), echoHard(at1k());
    echo.setParameter(VAudioNodeRDelay::feedbackId, 0.0f);
    echoHard.setParameter(VAudioNodeRDelay::feedbackId, 0.0f);
    // The echo adds 0.8 of a delayed sine to the dry one, which alone can reach 1.8 times the
    // slope, so the limit is wider than for the plain delay.
    EXPECT_LE(largestStepOnDelayChange(echo, VAudioNodeRDelay::delayTimeId, 200.0f, VAudioNodeRDelay::crossfadeTimeId),
              sineSlope * 2.5f);
    EXPECT_GT(
        largestStepOnDelayChange(echoHard, VAudioNodeRDelay::delayTimeId, 0.0f, VAudioNodeRDelay::crossfadeTimeId),
        sineSlope * 4.0f);
}

TEST(CrossfadingDelays, FractionalDelayInterpolatesBetweenNeighbours) {
    VAudioNodeDelay delay(at1k());
    delay.setParameter(VAudioNodeDelay::crossfadeTimeId, 0.0f);
    delay.setParameter(VAudioNodeDelay::delayTimeId, 0.01025f);  // 10.25 samples
    std::vector<float> in(600);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.001f * static_cast<float>(i);
    const std::vector<float> out = run(delay, in, 100);
    // A straight ramp makes interpolation easy to check: sample 20 is 0.75 of input 10 plus 0.25
    // of input 9, or 0.00975, the same as 0.001 * (20 - 10.25). The earlier outputs still involve
    // the empty ring and are skipped.
    for (std::size_t i = 20; i < in.size(); ++i)
        ASSERT_NEAR(out[i], 0.001f * (i - 10.25f), 1e-5) << i;
}

TEST(CrossfadingDelays, ASecondChangeWaitsForTheRunningCrossfade) {
    VAudioNodeDelay delay(at1k());
    delay.setParameter(VAudioNodeDelay::crossfadeTimeId, 100.0f);  // 100 samples
    delay.setParameter(VAudioNodeDelay::delayTimeId, 0.01f);
    // 300 samples of silence let the 100-sample crossfade to the first delay finish, so the next
    // change starts a new one.
    run(delay, std::vector<float>(300, 0.0f));
    delay.setParameter(VAudioNodeDelay::delayTimeId, 0.02f);
    delay.setParameter(VAudioNodeDelay::delayTimeId, 0.2f);   // waits...
    delay.setParameter(VAudioNodeDelay::delayTimeId, 0.03f);  // ...and is replaced by this one
    // 400 samples cover the crossfade to 20 and the waiting one to 30, 100 samples each.
    std::vector<float> in = impulse(400);
    const std::vector<float> out = run(delay, in);
    // During the first crossfade the impulse comes out of both taps, 10 and 20 samples late.
    EXPECT_GT(out[10], 0.8f);
    EXPECT_LT(out[20], 0.2f);
    EXPECT_GT(out[20], 0.0f);
    // Once both crossfades are over, only the 30-sample delay remains.
    std::vector<float> later = impulse(100);
    const std::vector<float> out2 = run(delay, later);
    EXPECT_NEAR(out2[30], 1.0f, 1e-5);
    EXPECT_EQ(std::max_element(out2.begin(), out2.end()) - out2.begin(), 30);
    // A sum of 1 together with the peak at 30 shows that no other tap is still sounding, neither
    // the old ones nor the replaced 200-sample delay.
    EXPECT_NEAR(std::accumulate(out2.begin(), out2.end(), 0.0f), 1.0f, 1e-5);
}

// Whatever level comes in, what comes back out later is within full scale, on both channel paths.
TEST(TimeNodes, InputBeyondFullScaleComesBackWithinIt) {
    // Each entry builds its node on demand, so every combination of level and channel path starts
    // with an empty ring.
    const struct {
        const char* type;
        std::function<std::unique_ptr<FAudioNode>()> make;
    } nodes[] = {
        {"FAudioNodeDelay",
         [] {
             auto node = std::make_unique<FAudioNodeDelay>();
             node->setParameter(FAudioNodeDelay::delayTimeId, 0.25f);
             return node;
         }},
        {"FAudioNodeRDelay",
         [] {
             auto node = std::make_unique<FAudioNodeRDelay>();
             node->setParameter(FAudioNodeRDelay::delayTimeId, 0.25f);
             return node;
         }},
        {"VAudioNodeDelay",
         [] {
             auto node = std::make_unique<VAudioNodeDelay>();
             node->setParameter(VAudioNodeDelay::delayTimeId, 0.25f);
             return node;
         }},
        {"VAudioNodeRDelay",
         [] {
             auto node = std::make_unique<VAudioNodeRDelay>();
             node->setParameter(VAudioNodeRDelay::delayTimeId, 0.25f);
             return node;
         }},
        {"VAudioNodeGranulator", [] { return std::make_unique<VAudioNodeGranulator>(); }},
        {"VAudioNodeGranulator half dry",
         [] {
             auto node = std::make_unique<VAudioNodeGranulator>();
             node->setParameter(VAudioNodeGranulator::mixId, 0.5f);
             node->setParameter(VAudioNodeGranulator::grainCountId, 20.0f);
             return node;
         }},
    };
    for (const auto& n : nodes) {
        for (const float level : {1.5f, 4.0f, 1e30f, -4.0f}) {
            for (const bool stereo : {false, true}) {
                const std::unique_ptr<FAudioNode> node = n.make();
                // With mono off, processStereo has to take the separate path for each channel.
                node->setParameter(FAudioNode::monoId, 0.0f);
                float loudest = 0.0f;
                for (int block = 0; block < 48000 / 256; ++block) {  // a second at 48 kHz
                    // The first 20 blocks, 5120 samples, are loud and the rest is silence. A delay
                    // of 0.25 s is 12000 samples, so the loud part comes back while the input is
                    // already silent.
                    std::vector<float> left(256, block < 20 ? level : 0.0f), right = left;
                    if (stereo) {
                        node->processStereo(left.data(), right.data(), left.size());
                    } else {
                        node->processMono(left.data(), left.size());
                    }
                    for (std::size_t i = 0; i < left.size(); ++i) {
                        // The maximum covers the loud blocks too, so a dry part that passes
                        // through has to stay within full scale as well. In the mono case `right`
                        // is never processed and still holds the raw level, so it is left out.
                        loudest = std::max({loudest, std::abs(left[i]), stereo ? std::abs(right[i]) : 0.0f});
                    }
                }
                EXPECT_LE(loudest, 1.0f) << n.type << " after a block at " << level << (stereo ? ", stereo" : "");
            }
        }
    }
}

}  // namespace delay_nodes_test
