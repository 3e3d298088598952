#include "KstrSession.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <cmath>
#include <vector>

namespace {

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

// Everything the audio callback and the update task call per block: once warmed up, nothing allocates,
// with the feedback detector analysing every block, all gains on, and parameter values arriving.
TEST_F(KstrAllocation, SteadyStateBlocksThroughTheInterfaceAllocateNothing) {
    ASSERT_EQ(kstrLoadVoice("tubes", tubeVoice, ""), 0);
    ASSERT_EQ(kstrEnableFeedbackLoopDetector(true), 0);
    for (auto enable : {kstrEnableInputVolumeGain, kstrEnableMonitorVolumeGain, kstrEnableStreamingVolumeGain,
                        kstrEnableVoiceChangerVolumeGain}) {
        ASSERT_EQ(enable(true), 0);
    }
    std::vector<float> left(480), right(480), monitorLeft(480), monitorRight(480), streaming(480);
    std::size_t position = 0;
    auto runBlock = [&] {
        for (std::size_t i = 0; i < 480; ++i, ++position) {
            left[i] = 0.4f * std::sin(0.07f * static_cast<float>(position));
            right[i] = left[i];
        }
        kstrProcessStereoBuffer(left.data(), right.data(), 480);
        kstrGetMonitorAudioStereoOutput(left.data(), right.data(), monitorLeft.data(), monitorRight.data(), 480);
        kstrGetStreamingAudioOutput(left.data(), streaming.data(), 480);
        kstrUpdateAudioEngine();
        kstrSetVoiceParameter("Switch", static_cast<float>(position / 480 % 2));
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

}  // namespace
