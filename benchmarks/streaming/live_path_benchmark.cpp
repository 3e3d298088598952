// The live path (a microphone's stream through the engine into the virtual microphone) beside the sound
// server's own module-loopback at the same latency and a bare libpulse pass-through of ours (the floor)
// between the same devices, in the same run: the round trip of a click, and CPU time per second of
// audio. Each runs in a private sound server: PulseAudio, and PipeWire with its PulseAudio server.

#include "BarePassThrough.hpp"
#include "LiveAudioRig.hpp"
#include "ProcessCpuTime.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/SinkLatencyHolder.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/ClickProbe.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrane::benchmarks {
namespace {

using namespace std::chrono_literals;
using audioagent::LiveAudioRig;
using testing::ClickProbe;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t blockFrames = 256;
constexpr int starts = 10;
constexpr int clicksPerStart = 7;
// Long enough for module-loopback to reach its latency, which it does by adjusting its rate.
constexpr auto settleTime = 3s;
constexpr auto cpuWindow = 4s;
// The sound server's own CPU use drifts on a busy machine: each path is measured beside an idle window
// of its own, in several rounds, and the medians are reported: the server's share of one round
// lies 20 ms/s or more either side of the median even on idle cores.
constexpr int cpuRounds = 5;

// A voice document and the content folder its models lie in (none for a voice without models).
struct Voice {
    std::string document;
    std::filesystem::path contentFolder;
};

const Voice emptyVoice{R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}}]}}})",
                       {}};

// A DTLN noise suppressor of the published network's size: two stages of two 128-unit LSTM layers, 0.99 million
// generated weights (the AI tests' fixture "dtln_full", encrypted under their key).
Voice dtlnVoice() {
    ai::testing::useTestModelKeys();
    return {ai::testing::dtlnVoice("dtln_full"), ai::testing::fixture("dtln")};
}

// The ways from the microphone's sink to the virtual microphone, either running while it lives.
class LivePath {
public:
    virtual ~LivePath() = default;
    // The path's xruns so far, as far as it counts them (loopback, inside the server, counts none).
    virtual audioagent::StreamXruns xruns() const { return {}; }
    // Captured frames dropped so far without an xrun counted for them (the bare pass-through's, where its
    // playback had no room).
    virtual std::uint64_t droppedFrames() const { return 0; }
};

audioagent::AudioDevice microphoneOf(LiveAudioRig& rig) {
    const std::string microphone = LiveAudioRig::monitorOf(LiveAudioRig::microphoneSink);
    for (const auto& device : rig.enumerator.devices()) {
        if (device.uniqueDeviceId == microphone) {
            return device;
        }
    }
    throw std::runtime_error("no device " + microphone);
}

// The engine streams a microphone's channels, up to two, at its rate.
std::size_t streamedChannels(LiveAudioRig& rig) {
    return std::clamp<std::size_t>(microphoneOf(rig).inputChannels, 1, 2);
}
std::uint32_t streamedRate(LiveAudioRig& rig) { return microphoneOf(rig).defaultSampleRate; }

// Outside the watchdog's own measurement the threshold is long: a busy machine may hold a stream up for a while,
// which is not what those measurements are about.
constexpr audioagent::StreamWatchdogConfig patientWatchdog{10000, 300};

class EnginePath : public LivePath {
public:
    EnginePath(LiveAudioRig& rig, std::chrono::milliseconds latency, const Voice& voice = emptyVoice,
               audioagent::StreamWatchdogConfig watchdog = patientWatchdog)
        : streaming_(rig.connection, engine_, {watchdog, watchdog, blockFrames, latency}) {
        streaming_.setListener(&stops_);
        if ((!voice.contentFolder.empty() && !engine_.setContentPath(voice.contentFolder).ok()) ||
            !engine_.loadVoice("voice", "voice", voice.document, "", std::nullopt, {}).ok() ||
            !streaming_.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok()) {
            throw std::runtime_error("the engine path does not start");
        }
    }
    audioagent::StreamXruns xruns() const override { return streaming_.xruns(); }
    int watchdogStops() const { return stops_.byWatchdog.load(); }

private:
    struct Stops : audioagent::IAudioPlaybackListener {
        void onStreamingStarted(const audioagent::StreamDevices&) override {}
        void onStreamingFailed(const audioagent::Error&, const std::optional<audioagent::StreamDevices>&) override {}
        void onStreamingStopped(audioagent::StreamFinishedReason reason,
                                const std::optional<audioagent::StreamDevices>&) override {
            byWatchdog += reason == audioagent::StreamFinishedReason::WatchdogTriggered ? 1 : 0;
        }
        std::atomic<int> byWatchdog{0};
    };

    audioagent::AudioProcessingEngine engine_;
    Stops stops_;  // outlives the streaming that calls it
    audioagent::AudioPlaybackEngine streaming_;
};

class LoopbackPath : public LivePath {
public:
    LoopbackPath(LiveAudioRig& rig, std::chrono::milliseconds latency)
        : rig_(rig),
          module_(rig.server.loadModule("module-loopback",
                                        {std::string("source=") + LiveAudioRig::microphoneSink + ".monitor",
                                         "sink=" + std::string(audioagent::VirtualAudioDevice::sinkName),
                                         "latency_msec=" + std::to_string(latency.count())})) {}
    ~LoopbackPath() override { rig_.server.unloadModule(module_); }

private:
    LiveAudioRig& rig_;
    int module_;
};

class BarePath : public LivePath {
public:
    BarePath(LiveAudioRig& rig, std::chrono::milliseconds latency, const std::vector<std::string>& sinks)
        : passThrough_(LiveAudioRig::monitorOf(LiveAudioRig::microphoneSink), sinks, streamedChannels(rig),
                       streamedRate(rig), blockFrames, latency) {}
    audioagent::StreamXruns xruns() const override { return {passThrough_.underruns(), 0, 0}; }
    std::uint64_t droppedFrames() const override { return passThrough_.droppedFrames(); }

private:
    BarePassThrough passThrough_;
};

using PathMaker = std::function<std::unique_ptr<LivePath>(LiveAudioRig&, std::chrono::milliseconds)>;

template <class Path>
const PathMaker pathOf =
    [](LiveAudioRig& rig, std::chrono::milliseconds latency) { return std::make_unique<Path>(rig, latency); };
// The pass-through into the virtual microphone alone, and into the headphones as well, as the engine
// plays its monitor there.
const std::string virtualMicrophone(audioagent::VirtualAudioDevice::sinkName);
PathMaker bareInto(std::vector<std::string> sinks) {
    return [sinks](LiveAudioRig& rig, std::chrono::milliseconds latency) -> std::unique_ptr<LivePath> {
        return std::make_unique<BarePath>(rig, latency, sinks);
    };
}
const PathMaker barePath = bareInto({virtualMicrophone});
const PathMaker monitoredBarePath = bareInto({virtualMicrophone, LiveAudioRig::headphonesSink});
const std::vector<std::pair<std::string, PathMaker>> comparedPaths{
    {"engine", pathOf<EnginePath>}, {"loopback", pathOf<LoopbackPath>}, {"bare", barePath}};

// The default stream latency, the agent's smallest, and one below it (milliseconds), each run once on each
// server (the second argument: 0 PulseAudio, 1 PipeWire).
void atEachLatency(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"latency_ms", "pipewire"});
    for (const int server : {0, 1}) {
        for (const int latency : {40, 20, 10}) {
            benchmark->Args({latency, server});
        }
    }
    benchmark->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The default stream latency alone, once on each server.
void atTheDefaultLatency(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"latency_ms", "pipewire"})->Args({40, 0})->Args({40, 1});
    benchmark->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

testing::SoundServerKind serverOf(const benchmark::State& state) {
    return state.range(1) != 0 ? testing::SoundServerKind::PipeWire : testing::SoundServerKind::PulseAudio;
}

template <typename Value>
Value median(std::vector<Value> values) {
    if (values.empty()) {
        return Value{};
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double milliseconds(Seconds time) { return time.count() * 1000.0; }

// One path over several starts: the median click time of each start, in milliseconds.
struct Starts {
    std::vector<double> medians;
    int lost = 0;
    std::uint64_t droppedFrames = 0;

    double median() const { return kestrane::benchmarks::median(medians); }
    double highest() const { return medians.empty() ? 0.0 : *std::max_element(medians.begin(), medians.end()); }
    // From the lowest start to the highest.
    double spread() const {
        if (medians.empty())
            return 0.0;
        const auto [lowest, highest] = std::minmax_element(medians.begin(), medians.end());
        return *highest - *lowest;
    }
};

void measureStart(LiveAudioRig& rig, const PathMaker& makePath, std::chrono::milliseconds latency, Starts& starts,
                  const std::string& sink = LiveAudioRig::microphoneSink) {
    const auto path = makePath(rig, latency);
    std::this_thread::sleep_for(settleTime);
    ClickProbe probe(sink, rig.virtualDevice.monitorSourceName());
    std::vector<double> times;
    for (int click = 0; click < clicksPerStart; ++click) {
        if (const auto trip = probe.roundTrip(2s)) {
            times.push_back(milliseconds(*trip));
        } else {
            ++starts.lost;
        }
        std::this_thread::sleep_for(300ms);  // the click's tail has passed before the next one
    }
    starts.medians.push_back(median(times));
    starts.droppedFrames += path->droppedFrames();
}

// Over ten starts at the stream latency given (milliseconds), each start's median click time from the
// microphone's sink to the virtual microphone's monitor, in milliseconds, with 256-frame blocks: through
// the engine with an empty voice, through module-loopback at the same latency and through a bare
// pass-through of libpulse streams with the same buffers at the microphone's rate. "<path>_ms": the median of
// the starts' medians; "<path>_spread_ms": from the lowest start to the highest. "probe_ms": the probe's own
// part (a click played straight into the virtual microphone). In blocks of "block_ms" at the microphone's
// rate (the engine's): "engine_minus_bare_blocks", the engine's median above the bare pass-through's, and
// "engine_highest_minus_bare_blocks", its highest start above it (at most one the goal);
// "engine_minus_loopback_blocks", the engine above loopback. "bare_dropped_frames": capture the bare
// pass-through had no room for over all its starts. The starts of the paths take turns, so a busy spell of
// the machine spreads over all of them.
void BM_LivePathClickRoundTrip(benchmark::State& state) {
    const std::chrono::milliseconds latency(state.range(0));
    LiveAudioRig rig(serverOf(state));
    const double blockMs = 1000.0 * blockFrames / streamedRate(rig);
    for (auto _ : state) {
        std::map<std::string, Starts> measured;
        for (int start = 0; start < starts; ++start) {
            for (const auto& [name, makePath] : comparedPaths) {
                measureStart(rig, makePath, latency, measured[name]);
            }
        }
        Starts probe;
        measureStart(
            rig, [](LiveAudioRig&, std::chrono::milliseconds) { return std::make_unique<LivePath>(); }, latency, probe,
            std::string(audioagent::VirtualAudioDevice::sinkName));
        int lost = probe.lost;
        for (const auto& [name, result] : measured) {
            state.counters[name + "_ms"] = result.median();
            state.counters[name + "_spread_ms"] = result.spread();
            lost += result.lost;
        }
        const Starts& engine = measured["engine"];
        state.SetIterationTime(engine.median() / 1000.0);
        state.counters["probe_ms"] = probe.median();
        const double overLoopback = engine.median() - measured["loopback"].median();
        state.counters["engine_minus_loopback_ms"] = overLoopback;
        state.counters["engine_minus_loopback_blocks"] = overLoopback / blockMs;
        const double bare = measured["bare"].median();
        state.counters["engine_minus_bare_ms"] = engine.median() - bare;
        state.counters["engine_minus_bare_blocks"] = (engine.median() - bare) / blockMs;
        state.counters["engine_highest_minus_bare_blocks"] = (engine.highest() - bare) / blockMs;
        state.counters["bare_dropped_frames"] = static_cast<double>(measured["bare"].droppedFrames);
        state.counters["block_ms"] = blockMs;
        state.counters["lost_clicks"] = lost;
    }
}
BENCHMARK(BM_LivePathClickRoundTrip)->Apply(atEachLatency);

// CPU time per second of audio, above what the processes use while nothing streams.
struct CpuUse {
    double streamingProcess = 0.0;  // this process: the engine and its streams
    double server = 0.0;            // the sound server
};

Seconds cpuTimeOf(const std::vector<pid_t>& processes) {
    Seconds total{0};
    for (const pid_t process : processes) {
        total += cpuTimeOfRunningThreads(process);
    }
    return total;
}

CpuUse cpuOverWindow(const std::vector<pid_t>& server, Seconds window = cpuWindow) {
    const Seconds ownBefore = cpuTimeOfRunningThreads(getpid());
    const Seconds serverBefore = cpuTimeOf(server);
    std::this_thread::sleep_for(window);
    return {(cpuTimeOfRunningThreads(getpid()) - ownBefore).count() / window.count(),
            (cpuTimeOf(server) - serverBefore).count() / window.count()};
}

// One run of a path once its start has settled, over a window: its CPU use above an idle window measured just
// before it, and its xruns in the window.
struct PathRun {
    CpuUse cpu;
    audioagent::StreamXruns xruns;
};

PathRun runPath(LiveAudioRig& rig, const PathMaker& makePath, std::chrono::milliseconds latency,
                Seconds window = cpuWindow) {
    const auto server = rig.server.audioProcesses();
    const CpuUse idle = cpuOverWindow(server);
    const auto path = makePath(rig, latency);
    std::this_thread::sleep_for(settleTime);
    const audioagent::StreamXruns before = path->xruns();
    const CpuUse busy = cpuOverWindow(server, window);
    const audioagent::StreamXruns after = path->xruns();
    return {{busy.streamingProcess - idle.streamingProcess, busy.server - idle.server},
            {after.underruns - before.underruns, after.overruns - before.overruns, 0}};
}

// Milliseconds of CPU per second of audio at the stream latency given, each path's whole cost: the
// streaming process (the engine with an empty voice and its streams, or the bare pass-through of libpulse
// streams) and the sound server's extra work for its streams; module-loopback runs inside the sound
// server, so only the server's extra counts for it. "ratio_to_bare" is the engine's whole cost over the
// bare pass-through's (the floor of any client of the server), "ratio_to_loopback" over loopback's. The
// engine also plays its monitor on the headphones: "ratio_to_monitored_bare" is its cost over a bare
// pass-through into both devices, "server_ratio_to_monitored_bare" the sound server's share alone (at most one
// the goal). PipeWire's server share counts its daemon, its session manager and its PulseAudio server.
void BM_LivePathCpuPerAudioSecond(benchmark::State& state) {
    const std::chrono::milliseconds latency(state.range(0));
    auto paths = comparedPaths;
    paths.emplace_back("monitored_bare", monitoredBarePath);
    LiveAudioRig rig(serverOf(state));
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> process, server;
        for (int round = 0; round < cpuRounds; ++round) {
            for (const auto& [name, makePath] : paths) {
                const CpuUse use = runPath(rig, makePath, latency).cpu;
                process[name].push_back(name == "loopback" ? 0.0 : use.streamingProcess);
                server[name].push_back(use.server);
            }
        }
        const auto whole = [&](const std::string& name) { return median(process[name]) + median(server[name]); };
        state.SetIterationTime(median(process["engine"]));
        for (const auto* name : {"engine", "bare", "monitored_bare"}) {
            state.counters[std::string(name) + "_process_ms"] = median(process[name]) * 1000.0;
            state.counters[std::string(name) + "_server_ms"] = median(server[name]) * 1000.0;
        }
        state.counters["loopback_server_ms"] = median(server["loopback"]) * 1000.0;
        const double loopback = whole("loopback");
        const double bare = whole("bare");
        const double monitoredBare = whole("monitored_bare");
        state.counters["ratio_to_bare"] = bare > 0 ? whole("engine") / bare : 0.0;
        state.counters["ratio_to_monitored_bare"] = monitoredBare > 0 ? whole("engine") / monitoredBare : 0.0;
        const double monitoredBareServer = median(server["monitored_bare"]);
        state.counters["server_ratio_to_monitored_bare"] =
            monitoredBareServer > 0 ? median(server["engine"]) / monitoredBareServer : 0.0;
        state.counters["ratio_to_loopback"] = loopback > 0 ? whole("engine") / loopback : 0.0;
    }
}
BENCHMARK(BM_LivePathCpuPerAudioSecond)->Apply(atEachLatency);

// A DTLN voice of the published network's size in the engine, at the default latency, beside the engine with an
// empty voice and the bare pass-through, in turns over three rounds of 20 s each (after each start has settled):
// "<path>_process_ms" and "<path>_server_ms", CPU per second of audio of the streaming process and the sound
// server's extra for it (medians of the rounds); "dtln_over_bare" and "dtln_over_engine", the DTLN engine's
// process CPU over the bare pass-through's and over the empty voice's; "<path>_underruns_per_minute" and
// "<path>_overruns_per_minute" over the three rounds (the bare pass-through plays one stream and counts no
// overruns; the engine plays two, the virtual microphone and the monitor). The live path's rule for a quiet
// minute: the engine's underruns at most twice the bare floor's and one more.
void BM_LivePathDtlnVoice(benchmark::State& state) {
    constexpr int rounds = 3;
    constexpr auto window = 20s;
    const Voice voice = dtlnVoice();
    const std::vector<std::pair<std::string, PathMaker>> paths{
        {"dtln",
         [&voice](LiveAudioRig& rig, std::chrono::milliseconds latency) -> std::unique_ptr<LivePath> {
             return std::make_unique<EnginePath>(rig, latency, voice);
         }},
        {"engine", pathOf<EnginePath>},
        {"bare", barePath}};
    const std::chrono::milliseconds latency(state.range(0));
    LiveAudioRig rig(serverOf(state));
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> process, server;
        std::map<std::string, audioagent::StreamXruns> xruns;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [name, makePath] : paths) {
                const PathRun run = runPath(rig, makePath, latency, window);
                process[name].push_back(run.cpu.streamingProcess);
                server[name].push_back(run.cpu.server);
                xruns[name] += run.xruns;
            }
        }
        state.SetIterationTime(median(process["dtln"]));
        const double minutes = rounds * Seconds(window).count() / 60.0;
        for (const auto& [name, _] : paths) {
            state.counters[name + "_process_ms"] = median(process[name]) * 1000.0;
            state.counters[name + "_server_ms"] = median(server[name]) * 1000.0;
            state.counters[name + "_underruns_per_minute"] = static_cast<double>(xruns[name].underruns) / minutes;
            state.counters[name + "_overruns_per_minute"] = static_cast<double>(xruns[name].overruns) / minutes;
        }
        const auto over = [&](const std::string& name) {
            return median(process[name]) > 0 ? median(process["dtln"]) / median(process[name]) : 0.0;
        };
        state.counters["dtln_over_bare"] = over("bare");
        state.counters["dtln_over_engine"] = over("engine");
    }
}
BENCHMARK(BM_LivePathDtlnVoice)->Apply(atTheDefaultLatency);

// The microphone's signal for measuring silences: bursts of a buzz (harmonics of 150 Hz, as a voiced sound has,
// which a noise suppressor lets through) of 400 ms, each followed by 100 ms of silence, at 48 kHz.
constexpr int burstRate = 48000;
constexpr auto burstLength = 400ms;
constexpr auto burstPause = 100ms;

std::vector<float> toneBursts(Seconds length) {
    const auto period = static_cast<std::size_t>(burstRate * Seconds(burstLength + burstPause).count());
    const auto sounding = static_cast<std::size_t>(burstRate * Seconds(burstLength).count());
    std::vector<float> samples(static_cast<std::size_t>(burstRate * length.count()));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        if (n % period >= sounding) {
            continue;
        }
        double sum = 0.0;
        for (int harmonic = 1; harmonic <= 10; ++harmonic) {
            sum += std::sin(2.0 * std::numbers::pi * 150.0 * harmonic * static_cast<double>(n) / burstRate) / harmonic;
        }
        samples[n] = static_cast<float>(0.15 * sum);
    }
    return samples;
}

// The longest silence on the virtual microphone, and its xruns, on the same minute of the microphone for the
// engine and for the bare pass-through at once: the bare pass-through feeds a null sink of its own
// ("bare_microphone", held at the stream latency as the virtual microphone holds itself), and both are recorded
// while the benchmark plays bursts of a buzz into the microphone (400 ms of sound, 100 ms of silence: the signal's
// own longest silence is 100 ms). The engine runs the agent's watchdog (600 ms, checked every 300 ms) and its
// voice is the empty voice ("engine") or the DTLN voice ("dtln"), each beside its own bare pass-through
// ("bare_beside_<voice>"), one minute each. "<path>_longest_silence_ms": the longest run of silent 10 ms
// windows (RMS under 0.001) between the recording's first and last sound; "<path>_underruns_per_minute" and
// "<path>_overruns_per_minute" (the bare pass-through counts only its playback's underruns); "<voice>_stops",
// the streams the watchdog stopped meanwhile. Meant to be run on one starved core, as the live path's page says.
void BM_LivePathSilences(benchmark::State& state) {
    constexpr auto minute = 60s;
    const std::chrono::milliseconds latency(state.range(0));
    const Voice dtln = dtlnVoice();
    const std::vector<std::pair<std::string, const Voice*>> voices{{"engine", &emptyVoice}, {"dtln", &dtln}};
    LiveAudioRig rig(serverOf(state));
    const std::string bareSink = "bare_microphone";
    const int bareModule = rig.server.loadNullSink(bareSink);
    const audioagent::SinkLatencyHolder bareHolder(rig.connection, bareSink, "benchmark",
                                                   static_cast<std::uint32_t>(latency.count()));
    const std::vector<float> bursts = toneBursts(minute);
    const auto silenceOf = [](const std::filesystem::path& recording) {
        return dsp::testing::longestSilenceMs(testing::soundFileSamples(recording, burstRate), burstRate);
    };
    for (auto _ : state) {
        for (const auto& [name, voice] : voices) {
            EnginePath engine(rig, latency, *voice, audioagent::StreamWatchdogConfig{});
            BarePath bare(rig, latency, {bareSink});
            std::this_thread::sleep_for(settleTime);
            const auto engineBefore = engine.xruns();
            const auto bareBefore = bare.xruns();
            const auto recordings = rig.server.playWhileRecording(
                LiveAudioRig::microphoneSink, bursts, burstRate,
                {rig.virtualDevice.monitorSourceName(), LiveAudioRig::monitorOf(bareSink.c_str())});
            const auto engineXruns = engine.xruns();
            const auto bareXruns = bare.xruns();
            const double minutes = Seconds(minute).count() / 60.0;
            state.counters[name + "_longest_silence_ms"] = static_cast<double>(silenceOf(recordings[0]));
            state.counters["bare_beside_" + name + "_longest_silence_ms"] =
                static_cast<double>(silenceOf(recordings[1]));
            state.counters[name + "_underruns_per_minute"] =
                static_cast<double>(engineXruns.underruns - engineBefore.underruns) / minutes;
            state.counters[name + "_overruns_per_minute"] =
                static_cast<double>(engineXruns.overruns - engineBefore.overruns) / minutes;
            state.counters["bare_beside_" + name + "_underruns_per_minute"] =
                static_cast<double>(bareXruns.underruns - bareBefore.underruns) / minutes;
            state.counters[name + "_stops"] = static_cast<double>(engine.watchdogStops());
        }
        state.SetIterationTime(Seconds(minute).count());
    }
    rig.server.unloadModule(bareModule);
}
BENCHMARK(BM_LivePathSilences)->Apply(atTheDefaultLatency);

// The latency holder the virtual microphone keeps playing into its sink (silence, so that a stream started on
// the sink gets its data at once): the sound server's extra work for it, on a null sink of its own that
// nothing else plays into or records from, held at 10 ms (as it was) and at the stream latency given (as it
// is), beside the bare pass-through's share for its stream into the virtual microphone (the floor of a
// client's stream). "holder_<ms>ms_server_ms": CPU per second, medians of the rounds.
void BM_VirtualMicrophoneLatencyHolder(benchmark::State& state) {
    const std::chrono::milliseconds latency(state.range(0));
    LiveAudioRig rig(serverOf(state));
    const std::string held = "held";
    const int heldModule = rig.server.loadNullSink(held);
    const auto holderAt = [&held](std::uint32_t holderMs) -> PathMaker {
        return [&held, holderMs](LiveAudioRig& rig, std::chrono::milliseconds) -> std::unique_ptr<LivePath> {
            struct HolderPath : LivePath {
                HolderPath(LiveAudioRig& rig, const std::string& sink, std::uint32_t ms)
                    : holder(rig.connection, sink, "benchmark", ms) {}
                audioagent::SinkLatencyHolder holder;
            };
            return std::make_unique<HolderPath>(rig, held, holderMs);
        };
    };
    constexpr std::uint32_t holderMs = 10;
    const std::vector<std::pair<std::string, PathMaker>> paths{
        {"holder_" + std::to_string(holderMs) + "ms", holderAt(holderMs)},
        {"holder_" + std::to_string(latency.count()) + "ms", holderAt(static_cast<std::uint32_t>(latency.count()))},
        {"bare", barePath}};
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> server;
        for (int round = 0; round < cpuRounds; ++round) {
            for (const auto& [name, makePath] : paths)
                server[name].push_back(runPath(rig, makePath, latency).cpu.server);
        }
        state.SetIterationTime(median(server["bare"]));
        for (const auto& [name, _] : paths)
            state.counters[name + "_server_ms"] = median(server[name]) * 1000.0;
    }
    rig.server.unloadModule(heldModule);
}
BENCHMARK(BM_VirtualMicrophoneLatencyHolder)->Apply(atTheDefaultLatency);

}  // namespace
}  // namespace kestrane::benchmarks
