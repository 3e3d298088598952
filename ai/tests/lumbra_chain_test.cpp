// The Lumbra chain over the generated voices: its nodes, the F0 delay lines' alignment and the two
// parameters' effect on the pitch the F0 encoder sees.
#include "kestrane/ai/UntrainedPitchNetwork.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace lumbra_chain_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;

LumbraNodeSettings voice(const char* name, std::uint32_t estimator = 0) {
    LumbraNodeSettings settings;
    settings.sampleRate = 24000;
    settings.modelPath = fixture("lumbra");
    settings.modelDescriptor = name;
    settings.f0Estimator = estimator;
    return settings;
}

class LumbraChain : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

TEST(LumbraAlignment, TheDelayLengthFromTheReceptiveFieldAndTheEstimatorLatency) {
    // Table of quotients at the rounding edges, with H = 100: N / H of -0.5 gives o = -1 and L = 1, -1.5 gives
    // o = -2 and L = 2, -1.49 gives L = 1, -11.77 gives 12.
    const std::pair<int, int> quotients[] = {{-50, 1}, {-150, 2}, {-149, 1}, {-250, 3}, {-1177, 12}, {300, 1}};
    for (const auto& [n, length] : quotients) {
        // With R = 1 (G/2 - 0 = 4), S = 0 and W = 0 the numerator is 400 + D + 50: choose D to make it n.
        const LumbraAlignment a{1, n - 450, 100, 0, 0, 9, 0};
        EXPECT_EQ(lumbraF0DelayLength(a), length) << n;
    }
    EXPECT_EQ(lumbraF0DelayLength({0, -5000, 100, 0, 0, 9, 0}), 1) << "no receptive field";
    EXPECT_EQ(lumbraF0DelayLength({25, 1080, 120, 120, 1024, 9, 0}), 3);
    EXPECT_EQ(lumbraF0DelayLength({25, 1080, 120, 120, 1024, 9, -4}), 1) << "the frame offset moves it";
}

TEST_F(LumbraChain, TheChainHoldsItsNodesInOrderAndAsksForOneWindow) {
    {
        LumbraContext context(voice("lumbra24"));
        LumbraLuConvStrategy chain(context);
        std::vector<std::string> names;
        for (const auto& node : chain.nodes()) {
            names.push_back(node->name());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"f0_sac", "adaptive_pitch", "melspec", "f0_encoder",
                                                   "melspec_encoder", "decoder_vocoder"}));
        EXPECT_EQ(chain.requiredInputSize, 1024u);
        EXPECT_EQ(context.window().size(), 1024u);
        // Full of the target's mean, with no confidence.
        EXPECT_TRUE(context.f0Line.full());
        EXPECT_EQ(context.f0Line.capacity(), static_cast<std::size_t>(chain.f0DelayLength()));
        EXPECT_EQ(context.f0Line.oldest(), -0.8f);
        EXPECT_EQ(context.confidenceLine.newest(), 0.0f);
    }
    EngineLogCapture log;
    LumbraContext context(voice("lumbra32", 1));
    context.f0Line.resize(1, 0.0f);
    LumbraLuConvStrategy chain(context);
    EXPECT_EQ(chain.nodes().size(), 7u);
    // The neural estimator was asked for: on the built-in network's untrained weights the spectral one
    // stands in, and the voice says so once, naming the build option that embeds trained weights.
    EXPECT_EQ(chain.nodes()[0]->name(), pitchNetworkIsTrained() ? "f0_dnn" : "f0_sac");
    EXPECT_EQ(log.countLines("Lumbra voice => the built-in pitch network runs on untrained weights",
                             {"KESTRANE_DNN_F0_WEIGHTS", "spectral estimator instead"}),
              pitchNetworkIsTrained() ? 0u : 1u);
    EXPECT_EQ(chain.nodes()[5]->name(), "f0_confidence_encoder");
    EXPECT_EQ(chain.requiredInputSize, 1440u);
}

// A tone that steps from 200 to 300 Hz: the newest pitch moves at the step, the oldest one, which the F0
// encoder reads, L - 1 blocks later, by the half octave the step is.
TEST_F(LumbraChain, APitchStepReachesTheEncoderOneDelayLineLater) {
    LumbraContext context(voice("lumbra24"));
    LumbraLuConvStrategy chain(context);
    const int length = chain.f0DelayLength();
    ASSERT_GT(length, 1);
    std::vector<float> window(context.window().size(), 0.0f);
    double phase = 0;
    int stepBlock = -1, newestMoved = -1, oldestMoved = -1;
    for (int block = 0; block < 60 + length; ++block) {
        const double frequency = block < 30 ? 200.0 : 300.0;
        std::copy(window.begin() + 120, window.end(), window.begin());
        for (std::size_t i = window.size() - 120; i < window.size(); ++i) {
            phase += 2 * std::numbers::pi * frequency / 24000.0;
            window[i] = static_cast<float>(0.3 * std::sin(phase));
        }
        std::copy(window.begin(), window.end(), context.inputWindow().begin());
        chain.process(context);
        if (block == 29) {
            stepBlock = block;
        }
        if (block > 25 && newestMoved < 0 && context.f0Line.newest() > std::log2(200.0 / 440.0) + 0.25) {
            newestMoved = block;
        }
        if (block > 25 && oldestMoved < 0 && context.f0Line.oldest() > std::log2(200.0 / 440.0) + 0.25) {
            oldestMoved = block;
        }
    }
    ASSERT_GT(newestMoved, stepBlock);
    EXPECT_EQ(oldestMoved - newestMoved, length - 1);
    EXPECT_NEAR(context.f0Line.oldest(), std::log2(300.0 / 440.0), 0.03);
}

// Adaptive pitch off: the offset is the user's transposition; on, every block overwrites it; switching it
// off exactly brings the transposition back.
TEST_F(LumbraChain, TheParametersSetThePitchOffsetTheEncoderAdds) {
    LumbraProcessorMonolithic processor(voice("lumbra24"));
    EXPECT_EQ(processor.getParameterId("adaptative_pitch"), 1000);
    EXPECT_EQ(processor.getParameterId("pitch_transposition"), 1001);
    EXPECT_EQ(processor.getParameterId("Pitch_transposition"), -1);
    EXPECT_EQ(processor.getParameterDescriptors().size(), 2u);
    const LumbraContext& context = processor.getContext();
    processor.setParameter(1001, 6.0f);
    EXPECT_FLOAT_EQ(context.pitchOffset, 0.5f);
    std::vector<float> block(120, 0.0f);
    for (int i = 0; i < 12; ++i) {
        processor.process(block.data(), block.size());
    }
    // Target mean -0.8, no confident pitch yet (running mean 0): -0.8, held inside [-1.5, 0.5].
    EXPECT_FLOAT_EQ(context.pitchOffset, -0.8f);
    processor.setParameter(1000, 0.5f);
    EXPECT_EQ(context.adaptivePitch, 0);
    EXPECT_FLOAT_EQ(context.pitchOffset, -0.8f) << "only an exact 0 brings the transposition back";
    processor.setParameter(1000, 0.0f);
    EXPECT_FLOAT_EQ(context.pitchOffset, 0.5f);
    processor.process(block.data(), block.size());
    EXPECT_FLOAT_EQ(context.pitchOffset, 0.5f);
    processor.setParameter(1001, -12.0f);
    EXPECT_FLOAT_EQ(context.pitchOffset, -1.0f);
    processor.setParameter(1000, 1.0f);
    processor.setParameter(1999, 3.0f);
    EXPECT_EQ(context.adaptivePitch, 1);
    EXPECT_FLOAT_EQ(context.pitchOffset, -1.0f);
}

}  // namespace lumbra_chain_test
