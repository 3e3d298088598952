#pragma once

#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/PulseAudioStream.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace kestrane::audioagent {

// A minute of streaming held to the floor of any client: a bare client (pacat) playing at the same latency
// into the same server in the same minute, since the machine's own hiccups (a virtual machine's cores
// waking late) reach every client alike. The agent has two playback streams (virtual microphone and
// headphones) and one capture stream: one hiccup can show in each, and a minute's few hiccups come one more
// or less to either side, so one hiccup beyond the floor is not a finding: at most one hiccup more than the
// client's underruns in both playback streams (twice the client's underruns and two more), and one overrun
// more than the client's underruns. On a busy machine (other programs keeping every core at work) both
// counts are noise, and nothing is measured.
class BareClientXrunFloor {
public:
    // The load of the last minute per core above which the machine counts as busy.
    static constexpr double busyLoadPerCore = 0.5;
    static constexpr auto minute = std::chrono::seconds(60);

    static double loadPerCore() {
        double load = 0.0;
        std::ifstream("/proc/loadavg") >> load;
        return load / std::max(1u, std::thread::hardware_concurrency());
    }
    // Why the machine is too busy to measure on, if it is.
    static std::optional<std::string> busyMachine() {
        if (const double load = loadPerCore(); load > busyLoadPerCore) {
            return "the machine is busy: a load of " + std::to_string(load) + " per core";
        }
        return std::nullopt;
    }

    // A minute of streaming while the bare client plays into `sink` (its log goes to `log`): the streams'
    // xruns beyond `before` (by default all since their start).
    static BareClientXrunFloor overAMinute(const AudioPlaybackEngine& streaming, const std::string& sink,
                                           const std::filesystem::path& log, const StreamXruns& before = {}) {
        kestrane::testing::ChildProcess bareClient(
            {"pacat", "-v", "-d", sink, "--raw",
             "--latency-msec=" + std::to_string(PulseAudioStream::defaultLatency.count()), "/dev/zero"},
            log);
        std::this_thread::sleep_for(minute);
        const StreamXruns after = streaming.xruns();
        bareClient.stop(SIGINT);
        return {{after.underruns - before.underruns, after.overruns - before.overruns, 0}, underrunsReportedIn(log)};
    }

    void expectWithinTheFloor() const {
        EXPECT_LE(streamed.underruns, 2 * (floor + 1))
            << "the bare client had " << floor << "; load per core " << loadPerCore();
        EXPECT_LE(streamed.overruns, floor + 1)
            << "the bare client had " << floor << "; load per core " << loadPerCore();
    }

    StreamXruns streamed;  // over the minute
    std::size_t floor;     // the bare client's underruns in the same minute

private:
    BareClientXrunFloor(StreamXruns streamedXruns, std::size_t floorUnderruns)
        : streamed(streamedXruns), floor(floorUnderruns) {}

    static std::size_t underrunsReportedIn(const std::filesystem::path& pacatLog) {
        std::ifstream lines(pacatLog);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);) {
            count += line.find("Stream underrun") != std::string::npos ? 1 : 0;
        }
        return count;
    }
};

}  // namespace kestrane::audioagent
