// The live path (a microphone's stream through the engine into the virtual microphone) beside a plain
// module-loopback of the sound server between the same devices, in the same run: the round trip of a
// click, and CPU time per second of audio. Each runs in a private sound server.

#include "ClickProbe.hpp"
#include "LiveAudioRig.hpp"
#include "ProcessCpuTime.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrane::benchmarks {
namespace {

using namespace std::chrono_literals;
using audioagent::LiveAudioRig;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t blockFrames = 256;
constexpr int clicksPerPath = 15;
// Long enough for module-loopback's default latency, which it reaches by adjusting its rate slowly.
constexpr auto settleTime = 3s;
constexpr auto cpuWindow = 4s;
// The sound server's own CPU use drifts on a busy machine: each path is measured beside an idle window
// of its own, in several rounds, and the medians are reported.
constexpr int cpuRounds = 3;

const std::string emptyVoice = R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}}]}}})";

// The two ways from the microphone's sink to the virtual microphone, either running while it lives.
class LivePath {
public:
    virtual ~LivePath() = default;
};

class EnginePath : public LivePath {
public:
    explicit EnginePath(LiveAudioRig& rig)
        : streaming_(rig.connection, engine_, {{10000, 300}, {10000, 300}, blockFrames}) {
        if (!engine_.loadVoice("empty", "empty", emptyVoice, "", std::nullopt, {}).ok() ||
            !streaming_.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok()) {
            throw std::runtime_error("the engine path does not start");
        }
    }

private:
    audioagent::AudioProcessingEngine engine_;
    audioagent::AudioPlaybackEngine streaming_;
};

class LoopbackPath : public LivePath {
public:
    explicit LoopbackPath(LiveAudioRig& rig)
        : rig_(rig),
          module_(rig.server.loadModule("module-loopback",
                                        {std::string("source=") + LiveAudioRig::microphoneSink + ".monitor",
                                         "sink=" + std::string(audioagent::VirtualAudioDevice::sinkName)})) {}
    ~LoopbackPath() override { rig_.server.unloadModule(module_); }

private:
    LiveAudioRig& rig_;
    int module_;
};

using PathMaker = std::function<std::unique_ptr<LivePath>(LiveAudioRig&)>;

const PathMaker enginePath = [](LiveAudioRig& rig) { return std::make_unique<EnginePath>(rig); };
const PathMaker loopbackPath = [](LiveAudioRig& rig) { return std::make_unique<LoopbackPath>(rig); };

template <typename Value>
Value median(std::vector<Value> values) {
    if (values.empty()) {
        return Value{};
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct RoundTrips {
    Seconds median{0};
    int lost = 0;
};

RoundTrips clickRoundTrips(ClickProbe& probe) {
    std::vector<Seconds> times;
    RoundTrips result;
    for (int click = 0; click < clicksPerPath; ++click) {
        if (const auto time = probe.roundTrip(2s)) {
            times.push_back(*time);
        } else {
            ++result.lost;
        }
        std::this_thread::sleep_for(300ms);  // the click's tail has passed before the next one
    }
    result.median = median(times);
    return result;
}

RoundTrips pathRoundTrips(LiveAudioRig& rig, const PathMaker& makePath) {
    const auto path = makePath(rig);
    std::this_thread::sleep_for(settleTime);
    ClickProbe probe(LiveAudioRig::microphoneSink, rig.virtualDevice.monitorSourceName());
    return clickRoundTrips(probe);
}

double milliseconds(Seconds time) {
    return time.count() * 1000.0;
}

// Median time of a click from the microphone's sink to the virtual microphone's monitor, through the
// engine with 256-frame blocks and an empty voice, and through module-loopback with its default settings.
// "probe_ms" is the probe's own part (a click played straight into the virtual microphone).
void BM_LivePathClickRoundTrip(benchmark::State& state) {
    LiveAudioRig rig;
    for (auto _ : state) {
        const RoundTrips engine = pathRoundTrips(rig, enginePath);
        const RoundTrips loopback = pathRoundTrips(rig, loopbackPath);
        ClickProbe direct(std::string(audioagent::VirtualAudioDevice::sinkName), rig.virtualDevice.monitorSourceName());
        const RoundTrips probe = clickRoundTrips(direct);
        state.SetIterationTime(engine.median.count());
        state.counters["engine_ms"] = milliseconds(engine.median);
        state.counters["loopback_ms"] = milliseconds(loopback.median);
        state.counters["probe_ms"] = milliseconds(probe.median);
        state.counters["ratio_to_loopback"] = loopback.median.count() > 0 ? engine.median / loopback.median : 0.0;
        state.counters["lost_clicks"] = engine.lost + loopback.lost + probe.lost;
    }
}
BENCHMARK(BM_LivePathClickRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU time per second of audio, above what the processes use while nothing streams.
struct CpuUse {
    double streamingProcess = 0.0;  // this process: the engine and its streams
    double server = 0.0;            // the sound server
};

CpuUse cpuOverWindow(pid_t server) {
    const Seconds ownBefore = cpuTimeOfRunningThreads(getpid());
    const Seconds serverBefore = cpuTimeOfRunningThreads(server);
    std::this_thread::sleep_for(cpuWindow);
    const double window = Seconds(cpuWindow).count();
    return {(cpuTimeOfRunningThreads(getpid()) - ownBefore).count() / window,
            (cpuTimeOfRunningThreads(server) - serverBefore).count() / window};
}

// The path's use above an idle window measured just before it.
CpuUse pathCpu(LiveAudioRig& rig, const PathMaker& makePath) {
    const CpuUse idle = cpuOverWindow(rig.server.pid());
    const auto path = makePath(rig);
    std::this_thread::sleep_for(settleTime);
    const CpuUse busy = cpuOverWindow(rig.server.pid());
    return {busy.streamingProcess - idle.streamingProcess, busy.server - idle.server};
}

// Milliseconds of CPU per second of audio. For the engine, this process (the streaming process) and the
// sound server's extra work for its streams; for module-loopback, which runs inside the sound server,
// the server's extra work. The ratio compares the whole cost of each path.
void BM_LivePathCpuPerAudioSecond(benchmark::State& state) {
    LiveAudioRig rig;
    for (auto _ : state) {
        std::vector<double> engineProcess, engineServer, loopbackServer;
        for (int round = 0; round < cpuRounds; ++round) {
            const CpuUse engine = pathCpu(rig, enginePath);
            engineProcess.push_back(engine.streamingProcess);
            engineServer.push_back(engine.server);
            loopbackServer.push_back(pathCpu(rig, loopbackPath).server);
        }
        const double process = median(engineProcess);
        const double server = median(engineServer);
        const double loopback = median(loopbackServer);
        state.SetIterationTime(process);
        state.counters["engine_process_ms"] = process * 1000.0;
        state.counters["engine_server_ms"] = server * 1000.0;
        state.counters["loopback_server_ms"] = loopback * 1000.0;
        state.counters["ratio_to_loopback"] = loopback > 0 ? (process + server) / loopback : 0.0;
    }
}
BENCHMARK(BM_LivePathCpuPerAudioSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane::benchmarks
