#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/sdk/KstrResult.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr const char* spectralVoice = R"({"voice": {"graph": {"items": [
  {"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
    {"type": "FAudioNodeTubeFFT", "attributes": {"ID": "spectral", "fftSize": 1024}}]}]}}})";

// Deinitialisation while the audio thread keeps delivering blocks and the update task keeps polling:
// nothing may run on an engine that is gone (AddressSanitizer watches), and every late call is refused.
TEST(KstrLifecycle, DeinitialisationWithBlocksInFlightLeavesNothingRunningOnAFreedEngine) {
    kestrane::sdk::KstrLogger::instance().setEnabled(false);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(kstrInit(), 0);
        ASSERT_EQ(kstrLoadVoice("spectral", spectralVoice, ""), 0);
        ASSERT_EQ(kstrStartRecording(), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::atomic<int> processed{0};
        std::thread audio([&] {
            std::vector<float> left(480, 0.25f), right(480, -0.25f), out(480);
            while (!stop.load()) {
                const int result = kstrProcessStereoBuffer(left.data(), right.data(), 480);
                kstrGetMonitorAudioOutput(left.data(), out.data(), 480);
                if (result == kestrane::sdk::KSTR_NOT_INITIALIZED) {
                    ++refused;
                } else {
                    ++processed;
                }
            }
        });
        std::thread update([&] {
            while (!stop.load()) {
                kstrUpdateAudioEngine();
                kstrSetVoiceParameter("missing", 1.0f);
            }
        });
        while (processed.load() < 20) {
            std::this_thread::yield();
        }
        ASSERT_EQ(kstrDeinit(), 0);
        while (refused.load() < 5) {
            std::this_thread::yield();
        }
        stop = true;
        audio.join();
        update.join();
    }
}

}  // namespace
