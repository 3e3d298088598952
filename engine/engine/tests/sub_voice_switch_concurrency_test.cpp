// An exposed parameter that names a sub-voice loader's file switches sub-voices while the voice plays: the
// block that takes the new value neither reads the file nor builds the sub-voice (no allocation or release
// on the audio thread), the load thread does, and the new sub-voice is heard a few blocks later.
#include "SilentBlocks.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using kestrane::core::AudioEngine;
using namespace std::chrono_literals;

constexpr int rate = 48000;

constexpr const char* switchingVoice = R"({"voice": {
  "parameters": {"items": [{"type": "VAudioParameterSelector", "attributes":
    {"ID": "Part", "choices": "quiet.json|tone.json", "outputMode": 2, "input": 0, "exposed": 1}}]},
  "graph": {"items": [{"type": "FAudioNodeTube", "items": [
    {"type": "VAudioNodeXMLLoader", "attributes": {"file": "@Part"}}]}]}}})";

constexpr const char* quietPart = R"({"voice": {"graph": {"items": [
  {"type": "FAudioNodeVolume", "attributes": {"volume": 1}}]}}})";
constexpr const char* tonePart = R"({"voice": {"graph": {"items": [
  {"type": "VAudioNodeOscillator", "attributes": {"frequency": 1000, "waveform": 2, "amplitude": 0.5}}]}}})";

class SubVoiceSwitch : public testing::Test {
protected:
    void SetUp() override {
        // On disk a sub-voice document is base64-encoded twice.
        std::ofstream(folder.path() / "quiet.json", std::ios::binary) << base64(base64(quietPart));
        std::ofstream(folder.path() / "tone.json", std::ios::binary) << base64(base64(tonePart));
        engine.setContentPath(folder.path());
        engine.setSampleRate(rate);
        engine.loadVoicePackage("switching", "switching.json", switchingVoice, false);
    }

    // Memory calls the audio thread made in the block that applied `choice`.
    std::size_t memoryCallsSelecting(float choice) {
        engine.loader().setParameterValue("Part", choice);
        return kestrane::testing::memoryCallsOnThisThreadDuring([&] { processSilentBlock(engine, block); });
    }

    // Whether the last 20 blocks hold the tone, waiting up to five seconds of blocks for `heard` to hold.
    bool eventuallyHears(bool tone) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            const std::vector<float> output = renderSilence(engine, 20);
            const double level = kestrane::dsp::testing::rms(output.data(), output.size());
            const bool toneHeard =
                level > 0.1 &&
                std::abs(kestrane::dsp::testing::dominantFrequency(output, rate, 500.0, 2000.0) - 1000.0) < 10.0;
            if (toneHeard == tone && (tone || level < 1e-6)) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    ScratchFolder folder;
    AudioEngine engine;
    std::vector<float> block = std::vector<float>(256);
};

TEST_F(SubVoiceSwitch, TheBlockThatNamesANewSubVoiceReadsBuildsAndFreesNothing) {
    ASSERT_TRUE(eventuallyHears(false));
    EXPECT_EQ(memoryCallsSelecting(1.0f), 0u);
    EXPECT_TRUE(eventuallyHears(true)) << "the tone sub-voice never replaced the quiet one";
    // Back again: the tone's graph, swapped out, is freed on the load thread as well.
    EXPECT_EQ(memoryCallsSelecting(0.0f), 0u);
    EXPECT_TRUE(eventuallyHears(false)) << "the quiet sub-voice never came back";
}

// Names set faster than the load thread builds: the newest wins, and no older load lands after it.
TEST_F(SubVoiceSwitch, TheNewestNameWins) {
    ASSERT_TRUE(eventuallyHears(false));
    for (int round = 0; round < 21; ++round) {
        EXPECT_EQ(memoryCallsSelecting(round % 2 == 0 ? 1.0f : 0.0f), 0u);
    }
    ASSERT_TRUE(eventuallyHears(true));
    for (int check = 0; check < 10; ++check) {
        std::this_thread::sleep_for(20ms);
        const std::vector<float> output = renderSilence(engine, 20);
        ASSERT_GT(kestrane::dsp::testing::rms(output.data(), output.size()), 0.1)
            << "an older load replaced the newest";
    }
}

}  // namespace
