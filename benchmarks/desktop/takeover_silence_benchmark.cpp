// The silence a call hears when the audio agent crashes: Kestrane headless, supervising the real agents of this
// build, on a private sound server (PulseAudio, or PipeWire with its session manager) whose microphone plays a
// 220 Hz tone, no voice chosen; a recorder on the virtual microphone, as a call records it, in 10 ms blocks.
// Each round kills the audio agent (SIGKILL) and measures the longest run of blocks without sound (the zeros
// of the virtual microphone's sink without input) from just before the kill over the ten seconds after it,
// and the time from the kill to the restarted agent's "Streaming from" line; beside them the longest such run
// in the five seconds before each kill, which the load alone makes, and the streams the restarted agents'
// watchdogs stopped. A server that is held up delivers late rather than less, so on a starved core the
// restart can take longer than the silence the recording gets.
//
// The load: `busy_loops` shell loops spinning beside everything else. Pin the run to the cores the load is to
// share (taskset -c 5 ...), and take away real-time scheduling to see what a user's machine without it gets
// (setpriv --bounding-set=-sys_nice ...): every process here inherits both.
#include "HeadlessKestrane.hpp"
#include "SampleMedian.hpp"
#include "VirtualMicrophoneBlocks.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = benchmarks::VirtualMicrophoneBlocks::kRate;
constexpr std::size_t kBlock = benchmarks::VirtualMicrophoneBlocks::kBlock;
// The fifth crash within 300 seconds closes Kestrane.
constexpr int kKillsPerLaunch = 4;
constexpr auto kBeforeKill = 5s;
constexpr auto kAfterKill = 10s;
// Blocks the recorder had before the kill may still come after it.
constexpr auto kLeadIn = 500ms;
constexpr const char* kWatchdogStop = "due to watchdog was triggered";


std::size_t occurrences(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t count = 0;
    for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size()))
        ++count;
    return count;
}

// When the blocks of the virtual microphone came, and which carried sound (at most half of their samples the
// zeros of a sink without input).
class TimedRecording {
public:
    TimedRecording()
        : recorder_("takeover silence benchmark", [this](const std::vector<float>& block, Clock::time_point at) {
              const auto zeros = std::count_if(block.begin(), block.end(), [](float x) { return std::abs(x) < 1e-6F; });
              const std::lock_guard lock(mutex_);
              blocks_.emplace_back(at, static_cast<std::size_t>(zeros) <= kBlock / 2);
          }) {}

    // The longest run of blocks without sound among those that came in [from, to), in seconds of audio. A
    // server that is held up delivers late, not less: what a call misses is what it gets as zeros.
    double longestSilence(Clock::time_point from, Clock::time_point to) const {
        const std::lock_guard lock(mutex_);
        std::size_t run = 0;
        std::size_t longest = 0;
        for (const auto& [at, sound] : blocks_) {
            if (at < from || at >= to)
                continue;
            run = sound ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return static_cast<double>(longest * kBlock) / kRate;
    }

    bool soundSince(Clock::time_point from) const {
        const std::lock_guard lock(mutex_);
        return std::any_of(blocks_.begin(), blocks_.end(),
                           [from](const auto& block) { return block.first >= from && block.second; });
    }

    bool failed() const { return recorder_.failed(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, bool>> blocks_;
    benchmarks::VirtualMicrophoneBlocks recorder_;  // last: its thread ends before the rest goes
};

struct Takeover {
    double silenceSeconds = 0;
    // From the kill to the restarted agent's log line that its streams run.
    double streamingAgainSeconds = 0;
    double silenceBeforeSeconds = 0;
    std::size_t watchdogStops = 0;
};

class TakeoverRig {
public:
    explicit TakeoverRig(testing::SoundServerKind kind)
        : agents_(kind), program_(benchmarks::prepareHeadlessKestrane(agents_)) {}

    // The kills of one launch of Kestrane; nothing when the tone did not come back (failure() says why).
    std::optional<std::vector<Takeover>> launch(int launchIndex) {
        const auto& folder = agents_.folder.path();
        log_ = folder / ("kestrane-" + std::to_string(launchIndex) + ".log");
        testing::ChildProcess kestrane({program_.string()}, log_);
        std::unique_ptr<TimedRecording> call;
        // The recorder finds no source while there is no virtual microphone yet.
        const auto started = Clock::now();
        while (!call || !call->soundSince(started)) {
            if (Clock::now() - started > 120s)
                return failed("no sound on the virtual microphone after the start");
            std::this_thread::sleep_for(100ms);
            try {
                if (!call)
                    call = std::make_unique<TimedRecording>();
            } catch (const std::runtime_error&) {}
        }
        std::vector<Takeover> takeovers;
        for (int kill = 0; kill < kKillsPerLaunch; ++kill) {
            const auto quietFrom = Clock::now();
            std::this_thread::sleep_for(kBeforeKill);
            const auto running = findAgentProcesses(agents_.kit / "KestraneAudioAgent");
            if (running.size() != 1)
                return failed(std::to_string(running.size()) + " audio agents run");
            const std::size_t stopsBefore = occurrences(log_, kWatchdogStop);
            const auto killedAt = Clock::now();
            ::kill(running.front(), SIGKILL);
            std::this_thread::sleep_for(kAfterKill);
            if (call->failed() || !call->soundSince(Clock::now() - 1s))
                return failed("no sound on the virtual microphone 10 s after kill " + std::to_string(kill + 1));
            const auto restarted = streamingAgainAfter(killedAt);
            if (!restarted)
                return failed("no stream start after kill " + std::to_string(kill + 1));
            takeovers.push_back({call->longestSilence(killedAt - kLeadIn, killedAt + kAfterKill), *restarted,
                                 call->longestSilence(quietFrom, killedAt),
                                 occurrences(log_, kWatchdogStop) - stopsBefore});
        }
        call.reset();
        kestrane.stop(SIGTERM, 15s);
        for (int wait = 0; wait < 100 && !findAgentProcesses(agents_.kit / "KestraneAudioAgent").empty(); ++wait)
            std::this_thread::sleep_for(100ms);
        return takeovers;
    }

    const std::string& failure() const { return failure_; }

private:
    // The agent's log stamps its lines with the wall clock to the millisecond ("[2026-12-28 02:25:43.447]").
    std::optional<double> streamingAgainAfter(Clock::time_point killedAt) const {
        const auto killedAtWall = std::chrono::system_clock::now() - (Clock::now() - killedAt);
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            std::tm parts{};
            int millis = 0;
            if (line.find("[AudioPlaybackEngine] Streaming from") == std::string::npos ||
                std::sscanf(line.c_str(), "[%d-%d-%d %d:%d:%d.%d]", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                            &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
                continue;
            parts.tm_year -= 1900;
            parts.tm_mon -= 1;
            parts.tm_isdst = -1;
            const auto at =
                std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(millis);
            if (at > killedAtWall)
                return std::chrono::duration<double>(at - killedAtWall).count();
        }
        return std::nullopt;
    }

    std::nullopt_t failed(const std::string& why) {
        std::ifstream in(log_);
        const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        failure_ = why + ": " + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        return std::nullopt;
    }

    kittest::RealAgents agents_;
    const std::filesystem::path program_;
    std::filesystem::path log_;
    std::string failure_;
};

void BM_TakeoverSilence(benchmark::State& state) {
    const auto kind = state.range(0) != 0 ? testing::SoundServerKind::PipeWire : testing::SoundServerKind::PulseAudio;
    const auto loops = static_cast<int>(state.range(1));
    const auto launches = static_cast<int>(state.range(2));
    TakeoverRig rig(kind);
    std::vector<std::unique_ptr<testing::ChildProcess>> load;
    for (int loop = 0; loop < loops; ++loop)
        load.push_back(
            std::make_unique<testing::ChildProcess>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
    std::vector<double> gaps;
    std::vector<double> restarts;
    std::vector<double> before;
    std::size_t stops = 0;
    for (auto _ : state) {
        for (int launch = 0; launch < launches; ++launch) {
            const auto takeovers = rig.launch(launch);
            if (!takeovers) {
                state.SkipWithError(rig.failure().c_str());
                return;
            }
            for (const auto& takeover : *takeovers) {
                gaps.push_back(takeover.silenceSeconds);
                restarts.push_back(takeover.streamingAgainSeconds);
                before.push_back(takeover.silenceBeforeSeconds);
                stops += takeover.watchdogStops;
            }
        }
        state.SetIterationTime(benchmarks::median(gaps));
    }
    benchmarks::reportSpread(state, "silence", gaps);
    benchmarks::reportSpread(state, "streaming_again", restarts);
    benchmarks::reportSpread(state, "silence_before_kill", before);
    state.counters["watchdog_stops"] = static_cast<double>(stops);
    state.counters["kills"] = static_cast<double>(gaps.size());
}
// Arguments: the server (0 PulseAudio, 1 PipeWire), busy loops, launches of Kestrane (four kills each).
BENCHMARK(BM_TakeoverSilence)
    ->ArgNames({"pipewire", "busy_loops", "launches"})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 6, 1})
    ->Args({1, 6, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace kestrane
