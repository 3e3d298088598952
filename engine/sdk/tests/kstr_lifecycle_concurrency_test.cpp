/*
 * Tears the engine down while other threads are calling it through the C interface. In both tests
 * five rounds init the engine, start worker threads that loop until `stop` is set, call kstrDeinit
 * from the test thread and then see late calls refused with KSTR_NOT_INITIALIZED. The engine is
 * shared by the process, so the workers are joined before the next round inits it again. Atomic
 * counters tell the test thread how far the workers have come, so that the teardown starts once
 * they are running.
 */
#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/sdk/KstrResult.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <atomic>
#include <chrono>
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
                if (result == KSTR_NOT_INITIALIZED) {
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
        // Twenty handled blocks show that the audio thread is in its loop, so the teardown meets a
        // running caller and not one still starting.
        while (processed.load() < 20) {
            std::this_thread::yield();
        }
        ASSERT_EQ(kstrDeinit(), 0);
        // The workers keep calling after deinit. This wait ends once five late blocks have come
        // back as KSTR_NOT_INITIALIZED; if they were not refused, the test would hang here.
        while (refused.load() < 5) {
            std::this_thread::yield();
        }
        // Both threads use this round's locals by reference, so they must end before the scope
        // does.
        stop = true;
        audio.join();
        update.join();
    }
}

// Deinitialisation while other threads save recordings, load voices and clear the recording: each call
// either finishes on a whole engine or is refused, never runs on parts deinit already freed.
TEST(KstrLifecycle, DeinitialisationWaitsForSavesLoadsAndClearsInFlight) {
    kestrane::sdk::KstrLogger::instance().setEnabled(false);
    const ScratchFolder folder;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(kstrInit(), 0);
        ASSERT_EQ(kstrStartRecording(), 0);
        std::vector<float> left(4800, 0.25f), right(4800, -0.25f);
        // 20 blocks of 4800 frames feed 96000 frames to the running recording, which gives the
        // saves something to write.
        for (int block = 0; block < 20; ++block) {
            ASSERT_EQ(kstrProcessStereoBuffer(left.data(), right.data(), 4800), 0);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        const auto repeat = [&](auto&& call) {
            // `call` is captured by copy because the thread outlives repeat's parameter; `stop`
            // and `started` live until after the joins, so references will do.
            return std::thread([&, call] {
                ++started;
                while (!stop.load()) {
                    call();
                }
            });
        };
        std::vector<std::thread> callers;
        callers.push_back(repeat([&] { kstrSaveRecording(folder.file("processed.wav").c_str()); }));
        callers.push_back(repeat([&] { kstrSaveCleanRecording(folder.file("clean.wav").c_str()); }));
        callers.push_back(repeat([&] { kstrLoadVoice("spectral", spectralVoice, ""); }));
        callers.push_back(repeat([&] { kstrClearRecording(); }));
        // Threads do not start at once; without this wait deinit could be over before some caller
        // had begun.
        while (started.load() < static_cast<int>(callers.size())) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(kstrDeinit(), 0);
        EXPECT_EQ(kstrSaveRecording(folder.file("late.wav").c_str()), KSTR_NOT_INITIALIZED);
        stop = true;
        for (std::thread& caller : callers) {
            caller.join();
        }
    }
}

}  // namespace
