#include "KstrSession.hpp"
#include "SpeechFixture.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A noise suppressor whose two submodels are identities: what comes out is the speech, delayed, and scaled
// by the overlap sum of the analysis windows.
constexpr const char* dtlnVoice = R"({"voice": {
  "parameters": {"items": []},
  "graph": {"items": [
    {"type": "VAudioNodeNoiseSuppressionDTLN", "attributes": {"ID": "denoise", "model_descriptor": "dtln_identity"}}
  ]}
}})";

class KstrAiVoice : public KstrSession {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

TEST_F(KstrAiVoice, ADtlnVoiceLoadsAndRunsThroughTheInterface) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("dtln").c_str()), 0);
    ASSERT_EQ(kstrLoadVoice("denoise", dtlnVoice, ""), 0);

    const std::vector<float> speech = makeSpeech(48000);
    std::vector<float> output;
    for (std::size_t at = 0; at + 480 <= speech.size(); at += 480) {
        std::vector<float> block(speech.begin() + at, speech.begin() + at + 480);
        ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
        output.insert(output.end(), block.begin(), block.end());
        kstrUpdateAudioEngine();
    }
    // The engine's blocks of 480 do not fall on the model's hops: find the delay, then compare throughout.
    constexpr std::size_t frame = 512, hop = 128;
    std::vector<double> overlapSum(hop, 0.0);
    for (std::size_t j = 0; j < hop; ++j) {
        for (std::size_t i = 0; i < frame / hop; ++i) {
            overlapSum[j] += 0.54f - 0.46f * std::cos(static_cast<float>(i * hop + j) * 6.2831855f * (1.0f / (frame - 1)));
        }
    }
    double best = 1e9;
    std::size_t delay = 0;
    for (std::size_t candidate = 0; candidate < 2048; ++candidate) {
        double worst = 0;
        for (std::size_t t = candidate + frame; t < output.size(); ++t) {
            worst = std::max(worst, std::abs(output[t] - speech[t - candidate] * overlapSum[(t - candidate) % hop]));
            if (worst >= best) {
                break;
            }
        }
        if (worst < best) {
            best = worst;
            delay = candidate;
        }
    }
    EXPECT_LT(best, 1e-4) << "delay " << delay;

    EXPECT_LE(delay, 1024u);


    std::int64_t dropouts = -1, overruns = -1;
    ASSERT_EQ(kstrGetAiNodeDropouts(&dropouts), 0);
    ASSERT_EQ(kstrGetAiNodeOverruns(&overruns), 0);
    EXPECT_EQ(dropouts, 0);
    EXPECT_EQ(overruns, 0);
}

TEST_F(KstrAiVoice, AVoiceWhoseModelIsMissingIsRefused) {
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("").c_str()), 0);
    EXPECT_NE(kstrLoadVoice("denoise", dtlnVoice, ""), 0);
}

}  // namespace
