#include "KstrSession.hpp"
#include "SpeechFixture.hpp"
#include "kestrane/ai/VAudioNodeAiBase.hpp"
#include "kestrane/ai/VAudioNodeAiDdspHarmonic.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AiToyVoice.hpp"
#include "kestrane/testing/BytesRead.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

namespace kstr_ai_voice_test {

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

    // The model runs inline, where a block that takes longer than it lasts counts as a dropout to the
    // device: a busy machine makes them, and how fast the voice runs is the benchmarks' to say. That no block
    // went out without its output, the comparison above shows.
    EXPECT_EQ(aiCounts().overruns, 0);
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

// Tones at 3 and 6 kHz (the fixture network's bins), then the same blocks through the engine: the level of
// each tone in the output, measured where the tones are steady.
struct ToneLevels {
    double low = 0;
    double high = 0;
};

constexpr std::size_t toneBlock = 480;
constexpr std::size_t measuredBlocks = 20;  // where the tones are steady: the last 200 ms

// paced: the blocks come at half real-time pace, so that a worker keeps up even on a loaded machine, and
// they go on until the measured blocks had no dropout (a worker that the machine held up once, up to 30 s
// of blocks).
std::vector<float> tonesThroughTheEngine(bool paced) {
    std::vector<float> output;
    std::int64_t dropouts = aiCounts().dropouts;
    std::size_t blocksWithoutDropout = 0;
    constexpr std::size_t leastFrames = 24000;
    constexpr std::size_t mostFrames = 30 * 48000;
    for (std::size_t n = 0; n < leastFrames || (blocksWithoutDropout < measuredBlocks && n < mostFrames);
         n += toneBlock) {
        std::vector<float> block(toneBlock);
        for (std::size_t i = 0; i < toneBlock; ++i) {
            const double t = static_cast<double>(n + i) / 48000.0;
            block[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 3000 * t) +
                                          0.1 * std::sin(2 * std::numbers::pi * 6000 * t));
        }
        EXPECT_EQ(kstrProcessMonoBuffer(block.data(), static_cast<int>(toneBlock)), 0);
        output.insert(output.end(), block.begin(), block.end());
        kstrUpdateAudioEngine();
        if (paced) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::int64_t now = aiCounts().dropouts;
        blocksWithoutDropout = now == dropouts ? blocksWithoutDropout + 1 : 0;
        dropouts = now;
    }
    EXPECT_GE(blocksWithoutDropout, measuredBlocks) << "the worker never kept up for " << measuredBlocks << " blocks";
    return output;
}

ToneLevels toneLevels(const std::vector<float>& output) {
    constexpr std::size_t frames = measuredBlocks * toneBlock;
    const std::vector<float> steady(output.end() - frames, output.end());
    using kestrane::dsp::testing::spectrumAt;
    return {2.0 * std::abs(spectrumAt(steady, 3000, 48000)) / frames,
            2.0 * std::abs(spectrumAt(steady, 6000, 48000)) / frames};
}

// An EndToEnd voice, inline or on its worker: the identity network gives back both tones at their levels, and
// the voice's "Speaker" parameter reaches the speaker network (three times the level for speaker 3).
TEST_F(KstrAiVoice, AnEndToEndVoiceLoadsAndRunsThroughTheInterfaceInEitherForm) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("endtoend").c_str()), 0);
    for (const std::string type : {"VAudioNodeAiEndToEndMonolithic", "VAudioNodeAiEndToEndConsumerProducer"}) {
        SCOPED_TRACE(type);
        const bool onWorker = type.ends_with("ConsumerProducer");
        ASSERT_EQ(kstrLoadVoice("e2e", endToEndVoice(type, "e2e_identity").c_str(), ""), 0);
        const ToneLevels identity = toneLevels(tonesThroughTheEngine(onWorker));
        EXPECT_NEAR(kestrane::dsp::testing::toDb(identity.low / 0.2), 0.0, 0.5);
        EXPECT_NEAR(kestrane::dsp::testing::toDb(identity.high / 0.1), 0.0, 0.5);

        ASSERT_EQ(kstrLoadVoice("speaker", endToEndVoice(type, "e2e_speaker").c_str(), ""), 0);
        ASSERT_EQ(kstrSetVoiceParameter("Speaker", 3.0f), 0);
        const ToneLevels speaker = toneLevels(tonesThroughTheEngine(onWorker));
        EXPECT_NEAR(speaker.high / 0.1, 3.0, 0.2);
    }
}

// A network slower than real time on its worker: the blocks it cannot fill are counted as dropouts.
TEST_F(KstrAiVoice, ASlowEndToEndNetworkOnItsWorkerShowsItsDropouts) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("endtoend").c_str()), 0);
    ASSERT_EQ(kstrLoadVoice("slow", endToEndVoice("VAudioNodeAiEndToEndConsumerProducer", "e2e_slow").c_str(), ""), 0);
    std::vector<float> block(480, 0.1f);
    // Real-time pace (10 ms a block) for up to 20 s: a loaded machine's bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    AiCounts counts = aiCounts();
    while (counts.dropouts <= 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
        kstrUpdateAudioEngine();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        counts = aiCounts();
    }
    EXPECT_GT(counts.dropouts, 0);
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

// A voice of one AI node of that type running that model.
std::string oneNodeVoice(const std::string& nodeType, const std::string& model) {
    return R"({"voice": {"parameters": {"items": []}, "graph": {"items": [
      {"type": ")" + nodeType + R"(", "attributes": {"ID": "voice", "model_descriptor": ")" + model + R"("}}]}}})";
}

// Without the speaker_id attribute a voice speaks as its configuration's default speaker, inline and on its
// worker alike (the speaker network gives the tones back at that many times their level); a default outside
// the network's table refuses the voice in both forms, and the engine runs on.
TEST_F(KstrAiVoice, AnEndToEndVoiceSpeaksAsItsDefaultSpeakerInEitherForm) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("endtoend").c_str()), 0);
    for (const std::string type : {"VAudioNodeAiEndToEndMonolithic", "VAudioNodeAiEndToEndConsumerProducer"}) {
        const bool onWorker = type.ends_with("ConsumerProducer");
        for (const auto& [model, speaker] : {std::pair{"e2e_speaker", 1.0}, std::pair{"e2e_speaker_default2", 2.0},
                                             std::pair{"e2e_speaker_default5", 5.0}}) {
            SCOPED_TRACE(type + " " + model);
            ASSERT_EQ(kstrLoadVoice("speaker", oneNodeVoice(type, model).c_str(), ""), 0);
            const ToneLevels levels = toneLevels(tonesThroughTheEngine(onWorker));
            EXPECT_NEAR(levels.high / 0.1, speaker, 0.1 * speaker);
        }
        SCOPED_TRACE(type);
        EXPECT_NE(kstrLoadVoice("fragile", oneNodeVoice(type, "e2e_fragile_default7").c_str(), ""), 0);
        std::vector<float> block(480, 0.1f);
        EXPECT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
    }
}

// A generated Lumbra voice at each model rate, inline and on its worker, behind an engine at 48 kHz: speech
// comes back as bounded sound; a voice at a rate the chain does not serve is refused and the engine runs on.
TEST_F(KstrAiVoice, ALumbraVoiceLoadsAndRunsThroughTheInterface) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("lumbra").c_str()), 0);
    const std::vector<float> speech = makeSpeech(48000);
    for (const std::string type : {"VAudioNodeAiLumbraMonolithic", "VAudioNodeAiLumbraConsumerProducer"}) {
        for (const std::string model : {"lumbra24", "lumbra32"}) {
            SCOPED_TRACE(type + " " + model);
            ASSERT_EQ(kstrLoadVoice("lumbra", oneNodeVoice(type, model).c_str(), ""), 0);
            double loudest = 0;
            for (std::size_t at = 0; at + 480 <= std::min<std::size_t>(speech.size(), 48000); at += 480) {
                std::vector<float> block(speech.begin() + at, speech.begin() + at + 480);
                ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
                for (const float v : block) {
                    ASSERT_TRUE(std::isfinite(v));
                    loudest = std::max(loudest, static_cast<double>(std::abs(v)));
                }
                kstrUpdateAudioEngine();
                if (type.ends_with("ConsumerProducer")) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            EXPECT_GT(loudest, 1e-3);
        }
    }
    EXPECT_NE(kstrLoadVoice("lumbra", oneNodeVoice("VAudioNodeAiLumbraMonolithic", "lumbra44").c_str(), ""), 0);
    std::vector<float> block(480, 0.1f);
    EXPECT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
}

// Each generated third-generation voice, inline, and two on the worker, behind an engine at 48 kHz: speech
// comes back as finite sound within full scale; a voice at a rate the network does not serve is refused and
// the engine runs on.
TEST_F(KstrAiVoice, ADoZudu3VoiceOfEachVersionLoadsAndRunsThroughTheInterface) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("dozudu3").c_str()), 0);
    const std::vector<float> speech = makeSpeech(48000);
    const std::vector<std::pair<std::string, std::string>> voices{
        {"VAudioNodeAiDoZudu3Monolithic", "dozudu3_v0_32"},        {"VAudioNodeAiDoZudu3Monolithic", "dozudu3_v1_24"},
        {"VAudioNodeAiDoZudu3Monolithic", "dozudu3_v2_32"},        {"VAudioNodeAiDoZudu3Monolithic", "dozudu3_v3_32"},
        {"VAudioNodeAiDoZudu3Monolithic", "dozudu3_v4_32"},        {"VAudioNodeAiDoZudu3ConsumerProducer", "dozudu3_v4_24"},
        {"VAudioNodeAiDoZudu3ConsumerProducer", "dozudu3_v1_32"}};
    for (const auto& [type, model] : voices) {
        SCOPED_TRACE(type + " " + model);
        ASSERT_EQ(kstrLoadVoice("dozudu3", oneNodeVoice(type, model).c_str(), ""), 0);
        double loudest = 0;
        for (std::size_t at = 0; at + 480 <= std::min<std::size_t>(speech.size(), 24000); at += 480) {
            std::vector<float> block(speech.begin() + at, speech.begin() + at + 480);
            ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
            for (const float v : block) {
                ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1.0f);
                loudest = std::max(loudest, static_cast<double>(std::abs(v)));
            }
            kstrUpdateAudioEngine();
            if (type.ends_with("ConsumerProducer")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_GT(loudest, 0.0);
    }
    EXPECT_NE(kstrLoadVoice("dozudu3", oneNodeVoice("VAudioNodeAiDoZudu3Monolithic", "bad_input_rate").c_str(), ""), 0);
    std::vector<float> block(480, 0.1f);
    EXPECT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
}

// Each family's worker form, loaded and played: its announcements reach the engine's log and nothing reaches
// standard output, which is the program's own (a benchmark's JSON report).
TEST_F(KstrAiVoice, WorkerVoicesWriteNothingOnStandardOutput) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    const struct {
        const char* folder;
        const char* type;
        const char* model;
    } voices[] = {{"luconv", "VAudioNodeAiDdspHarmonicConsumerProducer", "luconv_voice"},
                  {"lumbra", "VAudioNodeAiLumbraConsumerProducer", "lumbra24"},
                  {"dozudu3", "VAudioNodeAiDoZudu3ConsumerProducer", "dozudu3_v4_24"},
                  {"endtoend", "VAudioNodeAiEndToEndConsumerProducer", "e2e_identity"}};
    EngineLogCapture log;
    ::testing::internal::CaptureStdout();
    for (const auto& voice : voices) {
        ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture(voice.folder).c_str()), 0);
        ASSERT_EQ(kstrLoadVoice("worker", oneNodeVoice(voice.type, voice.model).c_str(), ""), 0);
        std::vector<float> block(480, 0.1f);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 480), 0);
            kstrUpdateAudioEngine();
        }
    }
    ASSERT_EQ(kstrLoadVoice("plain", voiceWithoutAiNodes, ""), 0);  // the last worker stops
    kstrUpdateAudioEngine();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    kestrane::core::EngineLog::flushQueued();
    EXPECT_EQ(log.countLines("Output Buffer Policy changed to Standard"), std::size(voices));
}

// Voices whose weights are all 1e6 (finite, far beyond any trained weight) whistle or hiss beyond full scale
// whatever they hear. Given silence, then speech: inline, within a second of silence the node takes its model
// for failed (on the worker, once the worker, which a loaded machine holds up, has given that much output),
// says so once, and from then on the speech passes through as it came. The generated voices of normal
// weights, under a second of silence and then speech, are left alone.
TEST_F(KstrAiVoice, AModelThatSoundsBeyondFullScaleOutOfSilenceHasFailed) {
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    constexpr std::size_t second = 48000;
    constexpr std::size_t block = 256;
    const std::vector<float> speech = makeSpeech(second);
    const struct {
        const char* folder;
        const char* form;
        const char* model;
        bool fails;
    } voices[] = {{"dozudu3", "VAudioNodeAiDoZudu3", "dozudu3_huge", true},
                  {"lumbra", "VAudioNodeAiLumbra", "huge24", true},
                  {"dozudu3", "VAudioNodeAiDoZudu3", "dozudu3_v1_32", false},
                  {"lumbra", "VAudioNodeAiLumbra", "lumbra24", false}};
    const std::string line = "VAudioNodeAiBase::process => the model's output goes beyond full scale while its "
                             "input is silent: the model has failed; passing audio through";
    for (const auto& voice : voices) {
        for (const char* form : {"Monolithic", "ConsumerProducer"}) {
            SCOPED_TRACE(std::string(voice.model) + " " + form);
            const bool onWorker = std::string(form) == "ConsumerProducer";
            ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture(voice.folder).c_str()), 0);
            EngineLogCapture log;
            ASSERT_EQ(kstrLoadVoice("v", oneNodeVoice(std::string(voice.form) + form, voice.model).c_str(), ""), 0);
            // Silence, at real-time pace on the worker: a second of it, or on the worker up to 30 s until the
            // failure is told.
            const std::size_t most = onWorker && voice.fails ? 30 * second : second;
            for (std::size_t at = 0; at < most && !(onWorker && log.countLines(line) > 0); at += block) {
                std::vector<float> silence(block, 0.0f);
                ASSERT_EQ(kstrProcessMonoBuffer(silence.data(), static_cast<int>(block)), 0);
                kstrUpdateAudioEngine();
                if (onWorker) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            kstrUpdateAudioEngine();
            EXPECT_EQ(log.countLines(line), voice.fails ? 1u : 0u);
            bool passedThrough = true;
            for (std::size_t at = 0; at + block <= second; at += block) {
                std::vector<float> heard(speech.begin() + static_cast<std::ptrdiff_t>(at),
                                         speech.begin() + static_cast<std::ptrdiff_t>(at + block));
                std::vector<float> samples = heard;
                ASSERT_EQ(kstrProcessMonoBuffer(samples.data(), static_cast<int>(block)), 0);
                kstrUpdateAudioEngine();
                passedThrough = passedThrough && samples == heard;
            }
            EXPECT_EQ(passedThrough, voice.fails);
            ASSERT_EQ(kstrLoadVoice("plain", voiceWithoutAiNodes, ""), 0);
            kestrane::core::EngineLog::flushQueued();
            EXPECT_EQ(log.countLines(line), voice.fails ? 1u : 0u) << "told once";
        }
    }
}

using kestrane::ai::DdspHarmonicNodeSettings;
using kestrane::ai::LuConvProcessorMonolithic;

// One configured voice whose noise seed and speaker are the voice parameters "Seed" and "Speaker".
std::string luconvVoice(const std::string& nodeType, float seed) {
    return R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Seed", "input": )" +
           std::to_string(seed) + R"(, "min": 0, "max": 1000000, "exposed": 1}},
    {"type": "FAudioParameter", "attributes": {"ID": "Speaker", "input": 51, "min": 0, "max": 60, "exposed": 1}}
  ]},
  "graph": {"items": [
    {"type": ")" + nodeType +
           R"(", "attributes": {"ID": "voice", "model_descriptor": "luconv_voice", "seed": "@Seed", "speaker": "@Speaker"}}
  ]}
}})";
}

// The engine runs its graph in blocks of this size; feeding it the same keeps the processor run by itself
// below on the same pieces.
constexpr std::size_t engineBlock = 256;
constexpr std::size_t oneSecond = 48000;

// Speech through the engine's voice, block by block, the voice parameter "Speaker" changed on the way
// (by default the graph's first speaker throughout); paced: at about half real-time pace, so that a
// worker keeps up even on a loaded machine.
struct SpeakerChange {
    std::size_t at = 0;
    float speaker = -1;
    // Before the block that holds sample `at`.
    bool before(std::size_t blockStart) const {
        return speaker >= 0 && blockStart <= at && at < blockStart + engineBlock;
    }
};

std::vector<float> speechThroughTheEngine(const std::vector<float>& speech, std::size_t count, SpeakerChange change,
                                          bool paced) {
    std::vector<float> output;
    for (std::size_t at = 0; at + engineBlock <= count; at += engineBlock) {
        if (change.before(at)) {
            EXPECT_EQ(kstrSetVoiceParameter("Speaker", change.speaker), 0);
        }
        std::vector<float> block(speech.begin() + at, speech.begin() + at + engineBlock);
        EXPECT_EQ(kstrProcessMonoBuffer(block.data(), engineBlock), 0);
        output.insert(output.end(), block.begin(), block.end());
        kstrUpdateAudioEngine();
        if (paced) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return output;
}

// What the voice's processor gives for the same blocks when it runs by itself, as the graph builds it.
std::vector<float> speechThroughTheProcessor(const std::vector<float>& speech, std::size_t count, float seed,
                                             SpeakerChange change, std::size_t* window = nullptr) {
    DdspHarmonicNodeSettings settings;
    settings.sampleRate = 48000;
    settings.modelPath = kestrane::ai::testing::fixture("luconv");
    settings.modelDescriptor = "luconv_voice";
    LuConvProcessorMonolithic processor(settings);
    processor.setParameter(LuConvProcessorMonolithic::seedParameterId, seed);
    if (window != nullptr) {
        *window = processor.getContext().featureBuffers[0].size();
    }
    std::vector<float> output;
    for (std::size_t at = 0; at + engineBlock <= count; at += engineBlock) {
        if (change.before(at)) {
            processor.setParameter(kestrane::ai::LuConvContext::speakerId, change.speaker);
        }
        std::vector<float> block(speech.begin() + at, speech.begin() + at + engineBlock);
        if (processor.process(block.data(), engineBlock) == 0) {
            std::fill(block.begin(), block.end(), 0.0f);
        }
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

std::size_t firstSound(const std::vector<float>& output) {
    return static_cast<std::size_t>(
        std::find_if(output.begin(), output.end(), [](float v) { return v != 0.0f; }) - output.begin());
}

void expectBoundedSound(const std::vector<float>& output) {
    double loudest = 0;
    for (const float v : output) {
        ASSERT_TRUE(std::isfinite(v));
        loudest = std::max(loudest, static_cast<double>(std::abs(v)));
    }
    EXPECT_GT(loudest, 1e-3);
    EXPECT_LT(loudest, 4.0);
}

class KstrLuConvVoice : public KstrAiVoice {
protected:
    void SetUp() override {
        KstrAiVoice::SetUp();
        ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
        ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("luconv").c_str()), 0);
    }

    const std::vector<float> speech = makeSpeech(48000);
};

// Inline, the graph's voice gives exactly what its processor gives by itself: the same noise under the
// same seed, another under another, the statistics of the speaker chosen, and sound once a window and one
// hop more have arrived (the first run's block is silent: its harmonics start from nothing, its noise waits
// for the run counter), within one block for the resamplers.
TEST_F(KstrLuConvVoice, RunsThroughTheInterfaceAsItsProcessorDoes) {
    const std::string type = "VAudioNodeAiDdspHarmonicMonolithic";

    ASSERT_EQ(kstrLoadVoice("luconv", luconvVoice(type, 42).c_str(), ""), 0);
    const std::vector<float> seeded = speechThroughTheEngine(speech, 2 * oneSecond, {}, false);
    expectBoundedSound(seeded);
    std::size_t window = 0;
    EXPECT_EQ(seeded, speechThroughTheProcessor(speech, 2 * oneSecond, 42, {}, &window));
    const std::size_t hop = 240;
    const std::size_t expectedSound = (window + hop) * 2;  // model samples at 24 kHz, here at 48 kHz
    EXPECT_GE(firstSound(seeded), expectedSound);
    EXPECT_LT(firstSound(seeded), expectedSound + engineBlock);

    ASSERT_EQ(kstrLoadVoice("luconv", luconvVoice(type, 42).c_str(), ""), 0);
    EXPECT_EQ(speechThroughTheEngine(speech, 2 * oneSecond, {}, false), seeded);

    ASSERT_EQ(kstrLoadVoice("luconv", luconvVoice(type, 43).c_str(), ""), 0);
    const std::vector<float> reseeded = speechThroughTheEngine(speech, 2 * oneSecond, {}, false);
    EXPECT_NE(reseeded, seeded);
    EXPECT_EQ(reseeded, speechThroughTheProcessor(speech, 2 * oneSecond, 43, {}));

    // Speaker 3's statistics from the second second on (the network then sees its model id, 11).
    const SpeakerChange toThree{.at = oneSecond, .speaker = 3};
    ASSERT_EQ(kstrLoadVoice("luconv", luconvVoice(type, 42).c_str(), ""), 0);
    const std::vector<float> changed = speechThroughTheEngine(speech, 2 * oneSecond, toThree, false);
    EXPECT_EQ(changed, speechThroughTheProcessor(speech, 2 * oneSecond, 42, toThree));
    EXPECT_TRUE(std::equal(changed.begin(), changed.begin() + oneSecond, seeded.begin()));
    EXPECT_FALSE(std::equal(changed.begin() + oneSecond, changed.end(), seeded.begin() + oneSecond));
}

// On its worker, after its warm-up frame, the voice sounds bounded, through a change of speaker too (two
// commands for the worker), and keeps up.
TEST_F(KstrLuConvVoice, RunsThroughTheInterfaceOnItsWorker) {
    const std::string type = "VAudioNodeAiDdspHarmonicConsumerProducer";
    ASSERT_EQ(kstrLoadVoice("luconv", luconvVoice(type, 42).c_str(), ""), 0);
    const std::vector<float> first = speechThroughTheEngine(speech, 2 * oneSecond, {}, true);
    expectBoundedSound(first);
    ASSERT_EQ(kstrLoadVoice("luconv", luconvVoice(type, 42).c_str(), ""), 0);
    const std::vector<float> changed =
        speechThroughTheEngine(speech, 2 * oneSecond, {.at = oneSecond / 2, .speaker = 4}, true);
    expectBoundedSound(changed);
    EXPECT_EQ(aiCounts().overruns, 0);
}

// A network that fails its runs (a table index out of range from the fifth run on) and one whose output is
// never a number, in either form: the voice passes the speech through, and its first failure is one line of
// the engine's log that says what failed.
TEST_F(KstrLuConvVoice, TheFirstFailedRunOfItsNetworkIsLoggedOnce) {
    const struct {
        const char* model;
        const char* line;
    } networks[] = {
        {"luconv_failing", "LuConv voice: a run of the network failed; its blocks pass the input through"},
        {"luconv_nan", "LuConv voice: a run of the network gave an output that is not finite; its blocks pass the "
                       "input through"}};
    for (const auto& network : networks) {
        for (const std::string type : {"VAudioNodeAiDdspHarmonicMonolithic", "VAudioNodeAiDdspHarmonicConsumerProducer"}) {
            SCOPED_TRACE(type + " " + network.model);
            EngineLogCapture log;
            ASSERT_EQ(kstrLoadVoice("luconv", oneNodeVoice(type, network.model).c_str(), ""), 0);
            const std::vector<float> output =
                speechThroughTheEngine(speech, oneSecond, {}, type.ends_with("ConsumerProducer"));
            expectBoundedSound(output);
            ASSERT_EQ(kstrLoadVoice("plain", voiceWithoutAiNodes, ""), 0);
            kestrane::core::EngineLog::flushQueued();
            EXPECT_EQ(log.countLines("LuConv voice: "), 1u);
            EXPECT_TRUE(log.contains(network.line));
        }
    }
}

}  // namespace kstr_ai_voice_test
