// The SoundTouch-driven nodes allocate nothing while they run, whatever the shift and however often it
// changes.
#include "kestrane/nodes/pitch/VAudioNodeFormantPitchShifter.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVoicetuneWsola.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "AnalysisTestSupport.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeFormantPitchShifter;
using kestrane::core::nodes::VAudioNodeVoicetuneWsola;
using kestrane::testing::allocationsDuring;
namespace names = kestrane::core::nodes::names;

namespace soundtouch_nodes_allocation_test {

// Steps a setting through `values`; at each, after the block that takes the change, speech-like blocks of
// sizes up to 1024 run in mono and stereo.
void expectNoAllocation(FAudioNode& node, std::string_view setting, const std::vector<float>& values) {
    // Allocated once, outside the counted calls, and as long as the largest block size below.
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    // Five sizes against two alternating modes repeat after 10 blocks, so the 24 counted blocks
    // run each size in both mono and stereo.
    const std::size_t sizes[] = {256, 64, 1024, 480, 1};
    std::size_t call = 0;
    // `call` carries on from one run to the next, so the cycle of sizes does not restart with each
    // value.
    const auto runBlocks = [&](int blocks) {
        for (int block = 0; block < blocks; ++block, ++call) {
            const std::size_t n = sizes[call % std::size(sizes)];
            for (std::size_t i = 0; i < n; ++i)
                left[i] = right[i] = 0.4f * std::sin(0.03f * static_cast<float>(call * 7 + i));
            if (block % 2 == 0) {
                node.processMono(left.data(), n);
            } else {
                node.processStereo(left.data(), right.data(), n);
            }
        }
    };
    for (const float value : values) {
        // The setting itself and the 12 blocks after it are not counted; only the running state
        // that follows must be free of allocations.
        setByName(node, setting, value);
        runBlocks(12);  // the shift changes within the first chunk
        EXPECT_EQ(allocationsDuring([&] { runBlocks(24); }), 0u) << node.getTypeName() << " at " << value;
    }
}

NodeConstructorContext at48k() {
    NodeConstructorContext context;
    context.sampleRate = 48000.0f;
    // Matches the largest block that expectNoAllocation sends, so the nodes are told the true
    // limit when they are built.
    context.maxBlockSize = 1024;
    return context;
}

TEST(SoundTouchNodesAllocation, FormantShifterAtEveryShift) {
    VAudioNodeFormantPitchShifter node(at48k());
    // 60 semitones are five octaves, a factor of 32. Going straight from 60 to -60 takes the node
    // from one extreme to the other without a step between.
    expectNoAllocation(node, names::semitones, {60.0f, -60.0f, 12.0f, 0.0f, -30.0f, 45.0f});
}

TEST(SoundTouchNodesAllocation, VoiceTuneFromTheLowestToTheHighestTarget) {
    VAudioNodeVoicetuneWsola node(at48k());
    setByName(node, names::tolerance, 0.0f);
    setByName(node, names::holdTime, 0.0f);
    expectNoAllocation(node, names::inputFrequency, {40.0f, 2500.0f, 450.0f, 100.0f, 1999.0f});
    // The same node goes on, with the state left by the run above, and now takes its target from
    // the manual frequency.
    setByName(node, names::manualMode, 1.0f);
    expectNoAllocation(node, names::manualFrequency, {20000.0f, 300.0f});
}

// A sung glide moves voice tune's correction in every block, so every chunk is shifted by a new amount.
TEST(SoundTouchNodesAllocation, VoiceTuneFollowingAGlide) {
    VAudioNodeVoicetuneWsola node(at48k());
    setByName(node, names::tolerance, 0.0f);
    setByName(node, names::holdTime, 0.0f);
    constexpr std::size_t frames = 256;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    double phase = 0.0;
    const auto sing = [&](int firstBlock, int blocks) {
        for (int block = firstBlock; block < firstBlock + blocks; ++block) {
            // 180 Hz to 720 Hz and back, never resting on a note.
            const double frequency = 180.0 * std::pow(2.0, 1.0 - std::cos(0.01 * block));
            // Unlike in expectNoAllocation, the setting is changed inside the counted run, so
            // changing it must not allocate either.
            setByName(node, names::inputFrequency, static_cast<float>(frequency));
            for (std::size_t i = 0; i < frames; ++i) {
                // The phase is summed across blocks and across both calls of `sing`, so a new
                // frequency bends the tone without a jump.
                phase += 2.0 * std::numbers::pi * frequency / 48000.0;
                left[i] = right[i] = 0.4f * static_cast<float>(std::sin(phase));
            }
            if (block % 2 == 0) {
                node.processMono(left.data(), frames);
            } else {
                node.processStereo(left.data(), right.data(), frames);
            }
        }
    };
    // Eight uncounted blocks come first; the counted run continues at block 8, keeping both the
    // glide and the alternation of mono and stereo unbroken.
    sing(0, 8);
    EXPECT_EQ(allocationsDuring([&] { sing(8, 600); }), 0u);
}

TEST(SoundTouchNodesAllocation, FormantShifterWithAShiftMovingEveryBlock) {
    VAudioNodeFormantPitchShifter node(at48k());
    std::vector<float> samples(256, 0.0f);
    const auto run = [&](int firstBlock, int blocks) {
        for (int block = firstBlock; block < firstBlock + blocks; ++block) {
            // The shift swings between -12 and 12 semitones, by at most about 0.6 per block, and
            // 400 blocks cover roughly three swings. This call is counted too.
            setByName(node, names::semitones, 12.0f * std::sin(0.05f * static_cast<float>(block)));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.4f * std::sin(0.03f * static_cast<float>(block * 256 + i));
            node.processMono(samples.data(), samples.size());
        }
    };
    run(0, 8);
    EXPECT_EQ(allocationsDuring([&] { run(8, 400); }), 0u);
}

}  // namespace soundtouch_nodes_allocation_test
