// The reverb node over the reverberator model, and the pan law.
#include "kestrane/nodes/dynamics/FAudioNodePan.hpp"
#include "kestrane/nodes/time/FAudioNodeReverb.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrane::core::nodes::FAudioNodePan;
using kestrane::core::nodes::FAudioNodeReverb;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::dsp::testing::rms;

namespace reverb_pan_nodes_test {

// A short burst, then silence: the energy of each further 0.1 s window of the tail, at 44100 Hz. `afterBurst`
// runs once the burst is in.
template <class AfterBurst>
std::vector<double> tailLevels(FAudioNodeReverb& reverb, int windows, AfterBurst&& afterBurst) {
    // A window is 4410 samples, 0.1 s at 44100 Hz, and the burst fills its first 441, or 10 ms.
    // Three samples of every seven are positive and four negative, so the burst swings quickly
    // instead of being a constant level.
    std::vector<float> block(4410, 0.0f);
    for (std::size_t i = 0; i < 441; ++i)
        block[i] = (i % 7 < 3) ? 0.5f : -0.5f;
    std::vector<double> levels;
    for (int w = 0; w < windows; ++w) {
        reverb.processMono(block.data(), block.size());
        levels.push_back(rms(block.data(), block.size()));
        // The reverb writes its output over the input, so the block must be cleared before the
        // next pass. Otherwise each tail window would be fed back in as new sound and the decay
        // could not be measured.
        std::fill(block.begin(), block.end(), 0.0f);
        if (w == 0)
            afterBurst();
    }
    return levels;
}

std::vector<double> tailLevels(FAudioNodeReverb& reverb, int windows) {
    return tailLevels(reverb, windows, [] {});
}

TEST(ReverbNode, TailDecays) {
    FAudioNodeReverb reverb;
    const std::vector<double> levels = tailLevels(reverb, 40);
    EXPECT_GT(levels[1], 1e-3);  // a tail after the burst
    for (int w = 2; w < 40; w += 4)
        EXPECT_LT(levels[w + 4], levels[w]) << w;
    // Window 1 is the first without the burst. By window 39, 3.8 s later, the level must have
    // fallen by more than 60 dB, a factor of 1000.
    EXPECT_LT(levels[39], levels[1] * 1e-3);
}

TEST(ReverbNode, FreezeHoldsTheTailAboveHalf) {
    for (const auto& [value, frozen] : {std::pair{0.4f, false}, std::pair{0.6f, true}}) {
        FAudioNodeReverb reverb;
        // The parameter changes after window 0, so the reverb takes in the burst unfrozen in both
        // cases. The init-capture gives the lambda its own copy, since C++17 does not let a lambda
        // capture a structured binding directly.
        const std::vector<double> levels =
            tailLevels(reverb, 40, [&, value = value] { reverb.setParameter(FAudioNodeReverb::freezeId, value); });
        if (frozen) {
            // A frozen tail may lose at most 20 dB over the same 3.8 s in which a free one loses
            // over 60 dB.
            EXPECT_GT(levels[39], levels[1] * 0.1) << value;
        } else {
            EXPECT_LT(levels[39], levels[1] * 1e-3) << value;
        }
    }
}

TEST(ReverbNode, MonoWithOnlyDryPassesTheInput) {
    // In mono the buffer is both the model's input and output: dry 0.5 (the model's 1) with no wet level
    // leaves the input as it was.
    FAudioNodeReverb reverb;
    reverb.setParameter(FAudioNodeReverb::wetId, 0.0f);
    reverb.setParameter(FAudioNodeReverb::dryId, 0.5f);
    std::vector<float> block(512);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.4f * std::sin(0.01f * i);
    // The copy has to be taken before processing, which overwrites the block.
    const std::vector<float> input = block;
    reverb.processMono(block.data(), block.size());
    for (std::size_t i = 0; i < block.size(); ++i)
        ASSERT_NEAR(block[i], input[i], 1e-6) << i;
}

TEST(ReverbNode, MonoAttributeAboveHalfDownmixesStereo) {
    FAudioNodeReverb reverb;
    EXPECT_EQ(reverb.setParameter(100, 0.3f), 100);
    EXPECT_FALSE(reverb.isMono());
    reverb.setParameter(100, 0.6f);
    // The channels start out different, so exact equality afterwards can only come from the
    // downmix.
    std::vector<float> left(256, 0.2f), right(256, -0.6f);
    reverb.processStereo(left.data(), right.data(), 256);
    EXPECT_EQ(left, right);
}

TEST(ReverbNode, OutputStaysInRangeForLoudInput) {
    FAudioNodeReverb reverb;
    reverb.setParameter(FAudioNodeReverb::roomSizeId, 1.0f);
    reverb.setParameter(FAudioNodeReverb::widthId, 5.0f);
    reverb.setParameter(FAudioNodeReverb::wetId, 1.0f);
    std::vector<float> left(4096, 1.0f), right(4096, -1.0f);
    // The buffers are not refilled between passes, so each output becomes the next input. The
    // limit must hold over 20 * 4096 = 81920 frames of such feedback.
    for (int block = 0; block < 20; ++block) {
        reverb.processStereo(left.data(), right.data(), left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_LE(std::abs(left[i]), 1.0f);
            ASSERT_LE(std::abs(right[i]), 1.0f);
        }
    }
}

// The expected gains follow left = cos((pan + 1) * pi / 4) and right = sin of the same angle. Pan
// 0.5 gives 67.5 degrees, hence 0.3827 and 0.9239. Pan -3 must give the same gains as -1.
struct PanCase {
    float pan;
    float left;
    float right;
};

class PanLaw : public testing::TestWithParam<PanCase> {};

TEST_P(PanLaw, EqualPowerGains) {
    FAudioNodePan pan;
    pan.setParameter(FAudioNodePan::panId, GetParam().pan);
    // With an input of 1 the output samples are the gains themselves. Reading the first sample
    // also requires that the default smoothing adds no ramp.
    std::vector<float> left(4, 1.0f), right(4, 1.0f);
    pan.processStereo(left.data(), right.data(), 4);
    EXPECT_NEAR(left[0], GetParam().left, 1e-6);
    EXPECT_NEAR(right[0], GetParam().right, 1e-6);
    EXPECT_NEAR(left[0] * left[0] + right[0] * right[0], 1.0f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, PanLaw,
                         testing::Values(PanCase{0.0f, 0.70710677f, 0.70710677f}, PanCase{-1.0f, 1.0f, 0.0f},
                                         PanCase{1.0f, 0.0f, 1.0f}, PanCase{-3.0f, 1.0f, 0.0f},
                                         PanCase{0.5f, 0.38268343f, 0.92387953f}));

TEST(PanNode, GainsFollowWithTheSmoothingCoefficient) {
    FAudioNodePan pan;  // 44100 Hz
    pan.setParameter(FAudioNodePan::smoothingTimeId, 10.0f);
    // 10 ms at 44100 Hz is 441 samples. The gain starts at zero and after n samples has covered 1
    // - c^n of the way, so sample 0 is about 0.0016 and sample 440 about 0.632 * 0.7071 = 0.447.
    const float c = std::exp(-1.0f / 441.0f);
    std::vector<float> left(441, 1.0f), right(441, 1.0f);
    pan.processStereo(left.data(), right.data(), 441);
    EXPECT_NEAR(left[0], (1.0f - c) * 0.70710677f, 1e-6);
    EXPECT_NEAR(left[440], (1.0f - std::pow(c, 441.0f)) * 0.70710677f, 1e-4);  // one time constant
}

TEST(PanNode, MonoBlocksPassUnchanged) {
    FAudioNodePan pan;
    pan.setParameter(FAudioNodePan::panId, 1.0f);
    std::vector<float> block(64, 0.9f);
    pan.processMono(block.data(), block.size());
    EXPECT_EQ(block, std::vector<float>(64, 0.9f));
}

}  // namespace reverb_pan_nodes_test
