#include "KstrSession.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kstr_allocation_test {

constexpr const char* tubeVoice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Switch", "input": 1, "min": 0, "max": 1, "exposed": 1}}
  ]},
  "graph": {"items": [
    {"type": "FAudioNodeTube", "attributes": {"ID": "main", "enabled": "@Switch"}, "items": [
      {"type": "FAudioNodeTubeFFT", "attributes": {"ID": "spectral", "fftSize": 512}},
      {"type": "FAudioNodeOrderedTube", "attributes": {"ID": "ordered"}}
    ]}
  ]}
}})";

using KstrAllocation = KstrSession;

// Everything the audio callback and the update task call per block, on a sine.
class EngineBlocks {
public:
    void run() {
        runAudioCallback();
        kstrUpdateAudioEngine();
    }
    void runAudioCallback() {
        for (std::size_t i = 0; i < 480; ++i, ++position_) {
            left_[i] = 0.4f * std::sin(0.07f * static_cast<float>(position_));
            right_[i] = left_[i];
        }
        kstrProcessStereoBuffer(left_.data(), right_.data(), 480);
        kstrGetMonitorAudioStereoOutput(left_.data(), right_.data(), monitorLeft_.data(), monitorRight_.data(), 480);
        kstrGetStreamingAudioOutput(left_.data(), streaming_.data(), 480);
    }
    std::size_t position() const { return position_; }
    const std::vector<float>& output() const { return left_; }

private:
    std::vector<float> left_ = std::vector<float>(480), right_ = left_, monitorLeft_ = left_, monitorRight_ = left_,
                       streaming_ = left_;
    std::size_t position_ = 0;
};

// Once warmed up, nothing allocates, with the feedback detector analysing every block, all gains on, and
// parameter values arriving.
TEST_F(KstrAllocation, SteadyStateBlocksThroughTheInterfaceAllocateNothing) {
    ASSERT_EQ(kstrLoadVoice("tubes", tubeVoice, ""), 0);
    ASSERT_EQ(kstrEnableFeedbackLoopDetector(true), 0);
    for (auto enable : {kstrEnableInputVolumeGain, kstrEnableMonitorVolumeGain, kstrEnableStreamingVolumeGain,
                        kstrEnableVoiceChangerVolumeGain}) {
        ASSERT_EQ(enable(true), 0);
    }
    EngineBlocks blocks;
    auto runBlock = [&] {
        blocks.run();
        kstrSetVoiceParameter("Switch", static_cast<float>(blocks.position() / 480 % 2));
    };
    for (int block = 0; block < 200; ++block) {
        runBlock();
    }
    const std::size_t allocations = kestrane::testing::allocationsDuring([&] {
        for (int block = 0; block < 500; ++block) {
            runBlock();
        }
    });
    EXPECT_EQ(allocations, 0u);
}

// The audio thread's own allocations and releases over 500 blocks, after 200 to warm up; betweenBlocks(n)
// runs after block n of those measured. The update task runs after every block, as the engine's update thread
// does beside the audio thread, and is left out of the count: it is where the lines the audio thread queued
// (an AI node's warning about its throughput, once blocks come late) are written to the log.
template <class BetweenBlocks>
std::size_t audioThreadMemoryCalls(EngineBlocks& blocks, BetweenBlocks&& betweenBlocks) {
    for (int block = 0; block < 200; ++block) {
        blocks.run();
    }
    std::size_t calls = 0;
    for (int block = 0; block < 500; ++block) {
        calls += kestrane::testing::memoryCallsOnThisThreadDuring([&] { blocks.runAudioCallback(); });
        kstrUpdateAudioEngine();
        betweenBlocks(block);
    }
    return calls;
}

// An AI voice too: its models run through ONNX Runtime, whose own bookkeeping allocates inside every run on
// the voice's frame thread, so what is counted is the audio thread's own allocations and releases. The
// identity pair and a pair of the published network's size (two LSTM layers of 128 units per stage).
TEST_F(KstrAllocation, AnAiVoicesSteadyStateBlocksAllocateNothingOnTheAudioThread) {
    kestrane::ai::testing::useTestModelKeys();
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("dtln").c_str()), 0);
    // The generated weights keep about a tenth of the identity's level.
    const std::pair<const char*, float> models[] = {{"dtln_identity", 0.1f}, {"dtln_full", 0.01f}};
    for (const auto& [model, peak] : models) {
        SCOPED_TRACE(model);
        ASSERT_EQ(kstrLoadVoice("denoise", kestrane::ai::testing::dtlnVoice(model).c_str(), ""), 0);
        EngineBlocks blocks;
        EXPECT_EQ(audioThreadMemoryCalls(blocks, [](int) {}), 0u);
        // The model ran: the sine comes through it.
        const std::vector<float>& output = blocks.output();
        EXPECT_GT(*std::max_element(output.begin(), output.end()), peak);
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float sample) { return std::isfinite(sample); }));
    }
}

// An audio thread that stalls for longer than the health monitor's window of blocks lasts: the node's next
// reports find its throughput below the sample rate, and their warning leaves the audio thread through the
// engine log's queue without an allocation there.
TEST_F(KstrAllocation, AnAiVoicesThroughputWarningAllocatesNothingOnTheAudioThread) {
    kestrane::ai::testing::useTestModelKeys();
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("dtln").c_str()), 0);
    std::string voice = kestrane::ai::testing::dtlnIdentityVoice;
    voice.replace(voice.find(R"("ID": "denoise")"), 15, R"("ID": "denoise", "health_checker_interval": 5)");
    ASSERT_EQ(kstrLoadVoice("denoise", voice.c_str(), ""), 0);
    EngineLogCapture log;
    EngineBlocks blocks;
    // The window covers the last 100 blocks (one second at 48 kHz): a longer stall alone holds the
    // throughput below the rate however fast the other blocks go.
    const std::size_t calls = audioThreadMemoryCalls(blocks, [](int block) {
        if (block == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
    });
    EXPECT_EQ(calls, 0u);
    EXPECT_TRUE(log.anyContains("is below input sample rate (48000)"));
}

// The EndToEnd voices, inline and on the worker: mel frame, network and inverse transform allocate nothing on
// the audio thread.
TEST_F(KstrAllocation, EndToEndVoicesSteadyStateBlocksAllocateNothingOnTheAudioThread) {
    kestrane::ai::testing::useTestModelKeys();
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("endtoend").c_str()), 0);
    for (const char* type : {"VAudioNodeAiEndToEndMonolithic", "VAudioNodeAiEndToEndConsumerProducer"}) {
        SCOPED_TRACE(type);
        const std::string voice = kestrane::ai::testing::endToEndVoice(type, "e2e_speaker");
        ASSERT_EQ(kstrLoadVoice("e2e", voice.c_str(), ""), 0);
        EngineBlocks blocks;
        const std::size_t calls = audioThreadMemoryCalls(
            blocks, [](int block) { kstrSetVoiceParameter("Speaker", static_cast<float>(1 + block % 3)); });
        EXPECT_EQ(calls, 0u);
    }
}

// An inline EndToEnd voice whose network fails once its speaker leaves the network's table: the failure is
// met on the voice's frame thread and logged from there with its reason, and the audio thread, which passes
// its input through from then on, allocates and frees nothing for it.
TEST_F(KstrAllocation, AFailedInlineRunAllocatesNothingOnTheAudioThread) {
    kestrane::ai::testing::useTestModelKeys();
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("endtoend").c_str()), 0);
    const std::string voice = kestrane::ai::testing::endToEndVoice("VAudioNodeAiEndToEndMonolithic", "e2e_fragile");
    ASSERT_EQ(kstrLoadVoice("fragile", voice.c_str(), ""), 0);
    EngineLogCapture log;
    EngineBlocks blocks;
    const std::size_t calls = audioThreadMemoryCalls(blocks, [](int block) {
        if (block == 10) {
            kstrSetVoiceParameter("Speaker", 7.0f);
        }
    });
    EXPECT_EQ(calls, 0u);
    kestrane::core::EngineLog::flushQueued();
    EXPECT_EQ(log.countLines("AI processor: a run of the model failed ("), 1u);
    EXPECT_EQ(log.countLines("VAudioNodeAiBase::process => the model failed; passing audio through"), 1u);
    // The voice still sounds: its input comes through.
    const std::vector<float>& output = blocks.output();
    EXPECT_GT(*std::max_element(output.begin(), output.end()), 0.3f);
}

// A network slower than real time on its worker, fed as fast as blocks go, reporting its health every few
// milliseconds: report after report carries dropouts and their records to the load monitor, and the audio
// callback allocates and frees nothing for them. (The update task writes the node's warnings about its
// throughput to the log, off the audio thread, so it is left out of the count.)
TEST_F(KstrAllocation, HealthReportsFullOfXrunsAllocateNothingOnTheAudioThread) {
    kestrane::ai::testing::useTestModelKeys();
    ASSERT_EQ(kstrSetSampleRate(48000.0f), 0);
    ASSERT_EQ(kstrSetContentPath(kestrane::ai::testing::fixture("endtoend").c_str()), 0);
    std::string voice = kestrane::ai::testing::endToEndVoice("VAudioNodeAiEndToEndConsumerProducer", "e2e_slow");
    voice.replace(voice.find(R"("ID": "voice")"), 13, R"("ID": "voice", "health_checker_interval": 5)");
    ASSERT_EQ(kstrLoadVoice("slow", voice.c_str(), ""), 0);
    const auto dropouts = [] {
        std::int64_t count = -1;
        EXPECT_EQ(kstrGetAiNodeDropouts(&count), 0);
        return count;
    };
    // A loaded machine's bound of 60 s for all of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Until the voice's output starts, blocks come at a device's pace (one every 10 ms): each one that the
    // worker's full input refuses before then is an overrun listed in the node's first report, and the load
    // monitor keeps only the first 4096 records since the voice load. As fast as blocks go, a worker slow to
    // its first frame on a busy machine would let that many overruns in before any dropout.
    EngineBlocks blocks;
    while (dropouts() == 0 && std::chrono::steady_clock::now() < deadline) {
        blocks.run();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(dropouts(), 0) << "the voice's output started";
    for (int block = 0; block < 200; ++block) {
        blocks.run();
    }
    // Each rise of the total is one report with dropouts in it.
    constexpr int wantedReports = 20;
    int reports = 0;
    std::size_t calls = 0;
    for (std::int64_t seen = dropouts(); reports < wantedReports && std::chrono::steady_clock::now() < deadline;) {
        calls += kestrane::testing::memoryCallsOnThisThreadDuring([&] { blocks.runAudioCallback(); });
        kstrUpdateAudioEngine();
        if (const std::int64_t now = dropouts(); now != seen) {
            seen = now;
            ++reports;
        }
    }
    ASSERT_EQ(reports, wantedReports);
    EXPECT_EQ(calls, 0u);
    std::vector<std::uint64_t> overrunTimes(1, 0), dropoutTimes(1, 0);
    ASSERT_EQ(kstrGetAiNodeXrunTimestamps(overrunTimes.data(), 1, dropoutTimes.data(), 1), 0);
    EXPECT_GT(dropoutTimes[0], 0u) << "the reports' records reached the load monitor";
}

// A timbre voice shifting a voice down while its analysis is rebuilt again and again: each rebuild is made
// on the node's own thread and arrives ready, so the audio thread's blocks allocate and free nothing.
constexpr const char* timbreVoice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Quality", "input": 2, "min": 0, "max": 2, "exposed": 1}}
  ]},
  "graph": {"items": [
    {"type": "VAudioNodeTimbre", "attributes": {"ID": "timbre", "semitones": -5, "quality": "@Quality"}}
  ]}
}})";

TEST_F(KstrAllocation, ATimbreVoiceBeingRebuiltAllocatesNothingOnTheAudioThread) {
    ASSERT_EQ(kstrLoadVoice("giant", timbreVoice, ""), 0);
    EngineBlocks blocks;
    for (int block = 0; block < 200; ++block) {
        blocks.run();
    }
    std::size_t calls = 0;
    for (int block = 0; block < 800; ++block) {
        if (block % 100 == 0) {
            ASSERT_EQ(kstrSetVoiceParameter("Quality", block % 200 == 0 ? 1.0f : 2.0f), 0);
        }
        calls += kestrane::testing::memoryCallsOnThisThreadDuring([&] { blocks.run(); });
    }
    EXPECT_EQ(calls, 0u);
    const std::vector<float>& output = blocks.output();
    EXPECT_GT(*std::max_element(output.begin(), output.end()), 0.05f) << "the voice comes through";
}

// A recording: both recorders start and then cross two chunk boundaries (a chunk holds 5 s of stereo,
// 460 blocks), the audio thread taking every chunk ready-made from the supply thread beside it.
TEST_F(KstrAllocation, ARecordingAcrossChunkBoundariesAllocatesNothingOnTheAudioThread) {
    EngineBlocks blocks;
    for (int block = 0; block < 200; ++block) {
        blocks.run();
    }
    const auto nextChunksReady = [] {
        bool ready = false;
        withEngine([&](kestrane::core::AudioEngine& engine) {
            ready = engine.inputRecorder().isNextChunkReady() && engine.processedRecorder().isNextChunkReady();
        });
        return ready;
    };
    ASSERT_EQ(kstrStartRecording(), 0);
    constexpr int recordedBlocks = 1000;
    std::size_t calls = 0;
    for (int block = 0; block < recordedBlocks; ++block) {
        // Five seconds of audio per chunk leave the supply thread ample time; here the test waits for it.
        ASSERT_TRUE(kestrane::testing::eventually(nextChunksReady)) << "block " << block;
        calls += kestrane::testing::memoryCallsOnThisThreadDuring([&] { blocks.run(); });
    }
    EXPECT_EQ(calls, 0u);

    ASSERT_EQ(kstrStopRecording(), 0);
    const ScratchFolder folder;
    const auto saved = folder.path() / "recording.wav";
    ASSERT_EQ(kstrSaveRecording(saved.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(saved), 58u + recordedBlocks * 480u * 2u * sizeof(float));
}

}  // namespace kstr_allocation_test
