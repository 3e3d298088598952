#include "KstrSession.hpp"
#include "SpeechFixture.hpp"
#include "kestrane/ai/VAudioNodeAiBase.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AiToyVoice.hpp"
#include "kestrane/testing/BytesRead.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// A noise suppressor whose two submodels are identities: what comes out is the speech, delayed, and scaled
// by the overlap sum of the analysis windows.
constexpr const char* dtlnVoice = kestrane::ai::testing::dtlnIdentityVoice;

constexpr const char* voiceWithoutAiNodes = R"({"voice": {
  "parameters": {"items": []},
  "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}}]}
}})";

using namespace kestrane::ai::testing;

// A model that runs on its worker thread at half real time.
class SlowToyStrategy : public ToyStrategy {
public:
    using ToyStrategy::ToyStrategy;
    void process(ToyContext& context) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ToyStrategy::process(context);
    }
};

class SlowToyProcessor : public ToyProcessor<kestrane::ai::KsAiProcessorConsumerProducer<SlowToyStrategy>> {
public:
    explicit SlowToyProcessor(const ToySettings& settings) : ToyProcessor(settings, false) {}
};

using SlowToyNode = kestrane::core::nodes::VAudioNodeAiBase<SlowToyProcessor, ToySettings>;

struct AiCounts {
    std::int64_t dropouts = -1;
    std::int64_t overruns = -1;
};

AiCounts aiCounts() {
    AiCounts counts;
    EXPECT_EQ(kstrGetAiNodeDropouts(&counts.dropouts), 0);
    EXPECT_EQ(kstrGetAiNodeOverruns(&counts.overruns), 0);
    return counts;
}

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
    using kestrane::ai::testing::dtlnIdentityFrame;
    using kestrane::ai::testing::dtlnIdentityHop;
    const std::vector<double> overlapSum = kestrane::ai::testing::dtlnIdentityOverlapSum();
    double best = 1e9;
    std::size_t delay = 0;
    for (std::size_t candidate = 0; candidate < 2048; ++candidate) {
        double worst = 0;
        for (std::size_t t = candidate + dtlnIdentityFrame; t < output.size(); ++t) {
            worst = std::max(
                worst, std::abs(output[t] - speech[t - candidate] * overlapSum[(t - candidate) % dtlnIdentityHop]));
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

    const AiCounts counts = aiCounts();
    EXPECT_EQ(counts.dropouts, 0);
    EXPECT_EQ(counts.overruns, 0);
}

// The counters add up what the AI nodes' health monitors report through the engine's events: a node
// whose model falls behind shows its dropouts and overruns, with their times. Loading a voice without AI
// nodes starts the counts again at 0, and there they stay.
TEST_F(KstrAiVoice, TheCountersAddUpTheHealthReportsOfTheAiNodes) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrLoadVoice("plain", voiceWithoutAiNodes, ""), 0);
    std::vector<float> block(480);
    {
        // Built once the engine runs, the node posts to the engine's events as a node of a voice does.
        SlowToyNode node(
            48000,
            ToySettings{.engineRate = 48000, .modelRate = 48000, .window = 480, .hop = 480, .ringCapacity = 4800});
        node.setParameter(SlowToyNode::healthCheckerIntervalId, 0.0f);  // a report every block
        // The audio comes ten times faster than real time: the model falls behind at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        AiCounts counts = aiCounts();
        while ((counts.dropouts <= 0 || counts.overruns <= 0) && std::chrono::steady_clock::now() < deadline) {
            std::fill(block.begin(), block.end(), 0.25f);
            node.processMono(block.data(), block.size());
            ASSERT_EQ(kstrProcessMonoBuffer(block.data(), static_cast<int>(block.size())),
                      0);  // dispatches the reports
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            counts = aiCounts();
        }
        EXPECT_GT(counts.dropouts, 0);
        EXPECT_GT(counts.overruns, 0);
    }
    std::vector<std::uint64_t> overrunTimes(4, 0), dropoutTimes(4, 0);
    ASSERT_EQ(kstrGetAiNodeXrunTimestamps(overrunTimes.data(), 4, dropoutTimes.data(), 4), 0);
    EXPECT_GT(overrunTimes[0], 0u);
    EXPECT_GT(dropoutTimes[0], 0u);

    ASSERT_EQ(kstrLoadVoice("plain", voiceWithoutAiNodes, ""), 0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(kstrProcessMonoBuffer(block.data(), static_cast<int>(block.size())), 0);
    }
    const AiCounts afterReload = aiCounts();
    EXPECT_EQ(afterReload.dropouts, 0);
    EXPECT_EQ(afterReload.overruns, 0);
    std::fill(dropoutTimes.begin(), dropoutTimes.end(), 0);
    ASSERT_EQ(kstrGetAiNodeXrunTimestamps(overrunTimes.data(), 0, dropoutTimes.data(), 4), 0);
    EXPECT_EQ(dropoutTimes[0], 0u) << "no dropout recorded since the load";
}

TEST_F(KstrAiVoice, AVoiceWhoseModelIsMissingIsRefused) {
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("").c_str()), 0);
    EXPECT_NE(kstrLoadVoice("denoise", dtlnVoice, ""), 0);
}

// A voice whose model file is just under 2 GiB is refused from the file's size, before any of it is read,
// so the load does not hold up the next one.
TEST_F(KstrAiVoice, AVoiceWhoseModelFileIsOverTheLimitIsRefusedBeforeItIsRead) {
    ScratchFolder content;
    std::filesystem::copy(kestrane::ai::testing::fixture("dtln"), content.path());
    std::filesystem::resize_file(content.path() / "dtln_identity_pt0.dat", (std::uintmax_t{2} << 30) - 16);
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(content.path().c_str()), 0);
    const std::uint64_t before = kestrane::testing::bytesReadByThisProcess();
    EXPECT_NE(kstrLoadVoice("denoise", dtlnVoice, ""), 0);
    EXPECT_LT(kestrane::testing::bytesReadByThisProcess() - before, 1u << 20);

    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("dtln").c_str()), 0);
    EXPECT_EQ(kstrLoadVoice("denoise", dtlnVoice, ""), 0);
}

}  // namespace
