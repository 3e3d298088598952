// How soon a controller's mute is silence on the virtual microphone: a controller on the control API (the
// desktop's WebSocket server and bus service in this process), the audio agent program streaming a 220 Hz
// test tone from a private sound server through a voice, and a recorder on the virtual microphone whose
// samples are stamped as they arrive. Beside it, in the same run: the same mute sent straight on the bus,
// and a selectVoice sent straight on the bus until the new voice's pitch is heard.
#include "AgentProgramRig.hpp"
#include "DesktopSoundServer.hpp"
#include "OfflineAccounts.hpp"
#include "SampleMedian.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/services/websocket/WebSocketServer.hpp"
#include "kestrane/services/websocket/control_api/ControlApiService.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"

#include <QCoreApplication>
#include <QTcpServer>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace testrig = kestrane::audioagent::testrig;

// The recorder is started at this rate and every change between sample counts and seconds uses it,
// so the two cannot drift apart.
constexpr int kRate = testrig::kRecordingRate;
// Each round gives at most one sample for each of the three kinds of switch. A kind heard fewer
// than 21 / 2 = 10 times ends the run with an error.
constexpr int kRounds = 21;
constexpr const char* kKey = "bench-key";
// The example voices "higher" and "deeper" move the test tone to these pitches.
constexpr double kHigherHz = testrig::kTestToneHz * 1.4;
constexpr double kDeeperHz = testrig::kTestToneHz * 0.7;

// Qt keeps referring to argc and argv for as long as the application lives, so they are static
// like the application itself.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "switch-latency-benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Waits by running this thread's event loop, because the WebSocket server and the controller's
// socket live on it and a plain sleep would stall both. The condition is tested before the
// deadline, so one that already holds succeeds whatever the limit.
bool serveUntil(const std::function<bool()>& condition, Clock::duration limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> voiceFile(const std::string& name) {
    std::ifstream file(::sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class OneKey final : public kestrane::ws::control_api::IAllowedClientList {
public:
    kestrane::ws::control_api::AllowedClientsReply fetchAllowedClients() override {
        return {true, json::array({{{"clientKey", kKey}, {"clientName", "bench"}}})};
    }
};

// Port 0 lets the system choose. The probe closes on return, which leaves the number free for the
// server to listen on.
std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The virtual microphone as a recording program hears it, each block of samples stamped with the moment it
// reached this process.
class StampedRecording {
public:
    explicit StampedRecording(const std::filesystem::path& folder)
        : file_(folder / "stamped.f32"),
          recorder_({"parecord", "-d", testrig::kVirtualMicrophoneSource, "--raw", "--format=float32le",
                     "--channels=1", "--rate=" + std::to_string(kRate), "--latency-msec=5", file_.string()}),
          reader_([this] { read(); }) {}

    ~StampedRecording() {
        // The flag has to be set before the join, since the reader loops until it sees it. The
        // recorder is stopped only once nothing reads its file any more.
        quitting_ = true;
        reader_.join();
        recorder_.stop(SIGINT);
    }

    struct Found {
        double seconds;   // after `sent`: when the stretch had wholly arrived, less its own length
        std::size_t end;  // the sample after it
    };

    // The first stretch of `length` samples that `holds` accepts among those after `after` and those that
    // arrived after `sent`.
    std::optional<Found> find(Clock::time_point sent, std::size_t after, std::size_t length,
                              const std::function<bool(const float*, std::size_t)>& holds,
                              Clock::duration limit = 10s) {
        const auto deadline = Clock::now() + limit;
        // The search starts at the later of the two bounds, so neither sound that came in before
        // the command nor a stretch already used for an earlier switch can match.
        std::size_t from = std::max(after, sampleCountAt(sent));
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                // Windows overlap and advance by an eighth of their length: 2.5 ms for a 20 ms
                // stretch, 5 ms for a 40 ms one. That step is also how finely the start of a
                // stretch is placed. Since `from` outlives the inner loop, a later pass of the
                // same call goes on where the last one ran out of samples.
                for (; from + length <= samples_.size(); from += length / 8) {
                    if (holds(samples_.data() + from, length)) {
                        const auto arrived = arrivalOf(from + length - 1);
                        // Taking off the stretch's length turns the arrival of its last sample
                        // into a time for its start: 20 ms of silence complete 65 ms after `sent`
                        // reports 0.045 s.
                        return Found{std::chrono::duration<double>(arrived - sent).count() - double(length) / kRate,
                                     from + length};
                    }
                }
            }
            // The sleep lies outside the lock's scope so that the reader can append samples
            // meanwhile.
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

private:
    // Follows the file while the recorder is still writing it. The file may not exist at first, so
    // opening is retried until it does.
    void read() {
        std::ifstream in;
        std::vector<char> bytes(1 << 16);
        std::size_t carried = 0;
        while (!quitting_) {
            if (!in.is_open()) {
                in.open(file_, std::ios::binary);
                if (!in.is_open()) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
            }
            in.read(bytes.data() + carried, static_cast<std::streamsize>(bytes.size() - carried));
            const std::size_t got = carried + static_cast<std::size_t>(in.gcount());
            // Reaching the end of the file sets the stream's error flags, and without clearing
            // them no later read would deliver what has been appended since.
            in.clear();
            // A read can end inside a float. With 4099 bytes, 4096 become 1024 samples and the
            // other 3 are carried to the front of the buffer for the next read.
            const std::size_t whole = got / sizeof(float) * sizeof(float);
            if (whole > 0) {
                // The moment is taken before the lock, so time spent waiting for a search to
                // release it does not count as latency.
                const auto now = Clock::now();
                std::lock_guard lock(mutex_);
                const std::size_t before = samples_.size();
                samples_.resize(before + whole / sizeof(float));
                std::memcpy(samples_.data() + before, bytes.data(), whole);
                // The stored count is cumulative: blocks of 240 and 480 samples are entered as 240
                // and 720. Sample 240 therefore belongs to the second block, which is why
                // arrivalOf compares with `<`.
                stamps_.emplace_back(samples_.size(), now);
            }
            carried = got - whole;
            std::memmove(bytes.data(), bytes.data() + whole, carried);
            if (whole == 0)
                std::this_thread::sleep_for(500us);
        }
    }

    // Stamps are in order of time, so the scan stops at the first block newer than the moment. It
    // returns 0 when nothing had arrived by then.
    std::size_t sampleCountAt(Clock::time_point moment) {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [end, at] : stamps_) {
            if (at > moment)
                break;
            count = end;
        }
        return count;
    }

    // The caller must already hold mutex_, as find does. Locking it again here would deadlock,
    // because std::mutex is not recursive.
    Clock::time_point arrivalOf(std::size_t sample) const {
        for (const auto& [end, at] : stamps_) {
            if (sample < end)
                return at;
        }
        return Clock::now();
    }

    std::filesystem::path file_;
    kestrane::testing::ChildProcess recorder_;
    std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<std::pair<std::size_t, Clock::time_point>> stamps_;  // samples received so far, and when
    std::atomic<bool> quitting_{false};
    // Declared last because members are built in this order: the thread starts running read() at
    // once and needs the mutex, the vectors and the flag to exist.
    std::thread reader_;
};

// The threshold is 80 dB below full scale, and a single louder sample rejects the whole stretch.
bool silent(const float* samples, std::size_t count) {
    return std::all_of(samples, samples + count, [](float sample) { return std::abs(sample) < 1e-4F; });
}

// Correlates the samples with a cosine and a sine of one frequency. Combining both makes the
// result independent of phase, and the factor 2 / count makes a steady sine of amplitude 0.3 come
// out at about 0.3.
double magnitudeAt(const float* samples, std::size_t count, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(i) / kRate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(count);
}

// A stretch whose tone is `hz` rather than `other`.
std::function<bool(const float*, std::size_t)> toneOf(double hz, double other) {
    return [hz, other](const float* samples, std::size_t count) {
        const double wanted = magnitudeAt(samples, count, hz);
        // The fixed floor rejects near silence, where a ratio alone would mean nothing. The factor
        // of 4 rejects a window in which the other pitch is still strong.
        return wanted > 0.05 && wanted > 4 * magnitudeAt(samples, count, other);
    };
}

// Longer than a full period of the lowest tone used (154 Hz, about 6.5 ms), so a wave passing
// through zero cannot pass for silence.
constexpr std::size_t kSilence = kRate / 50;  // 20 ms
// A 40 ms window separates tones roughly 25 Hz apart. The closest pair compared here, 154 and 220
// Hz, differs by 66 Hz.
constexpr std::size_t kToneWindow = kRate / 25;  // 40 ms

// The order of the members matters: the bus service is built from the rig's addresses and folder,
// and the server from the bus service. Destruction runs the other way, so the server goes before
// the bus service it points to.
struct Everything {
    Everything()
        : bus({rig.addresses.publish, rig.addresses.subscribe}, 0,
              kestrane::kittest::offlineAccounts(rig.server.sound.folder() / "accounts")),
          server(&bus, nullptr, {{freePort()}, {}}) {}

    testrig::AgentProgramRig<testrig::DesktopSoundServer> rig{{{"speakers", "microphone_feed"}, true}};
    kestrane::BusService bus;
    OneKey allowed;
    kestrane::ws::WebSocketServer server;
    QWebSocket controller;
    std::vector<json> received;
};

// Waits for the reply, and counts both a missing reply and one carrying an error as failure. The
// timed rounds use send instead, because they judge by what is heard.
bool selectVoice(Everything& all, const std::string& name) {
    const auto reply = all.rig.client.request("selectVoice", {{"id", name}}, {voiceFile(name + ".json")}, 30s);
    return reply && !reply->payload.contains("error");
}

void BM_ControllerMuteToSilence(benchmark::State& state) {
    application();
    spdlog::set_level(spdlog::level::warn);
    Everything all;
    all.bus.start();
    all.server.listen();
    all.server.registerControlApiService(&all.bus, all.allowed);
    // Parsing does not throw here. Malformed text becomes a discarded value that still counts as a
    // received message.
    QObject::connect(&all.controller, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { all.received.push_back(json::parse(text.toStdString(), nullptr, false)); });
    // The checks run in this order and stop at the first failure. Hearing the higher pitch at the
    // end also fixes the state from which the first round starts.
    const bool agentReady = all.rig.answeringAgent() && serveUntil([&] { return all.bus.isInitialized(); }, 60s) &&
                            selectVoice(all, "higher") && all.rig.server.toneHeardWithin(30s, kHigherHz);
    // A controller registers within a few seconds of connecting, or the server lets it go.
    all.controller.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1").arg(all.server.port())));
    const bool greeted = agentReady && serveUntil([&] { return !all.received.empty(); });
    if (greeted) {
        all.controller.sendTextMessage(QString::fromStdString(
            json{{"id", "r"}, {"action", "registerClient"}, {"payload", {{"clientKey", kKey}}}}.dump()));
    }
    // The first message is taken as the greeting and the second as the answer to the registration.
    if (!greeted || !serveUntil([&] { return all.received.size() >= 2; })) {
        state.SkipWithError("the agent, the bus service or the controller did not come up");
        return;
    }

    StampedRecording recording(all.rig.server.sound.folder());
    std::vector<double> controller, straight, voice;
    // The recording's samples up to here are judged: a stretch found after it is newer than every switch.
    std::size_t judged = 0;
    const auto awaitStretch = [&](Clock::time_point sent, std::size_t length,
                                  const std::function<bool(const float*, std::size_t)>& holds) -> std::optional<double> {
        std::optional<StampedRecording::Found> found;
        // Each search gets only 1 ms, so the event loop runs between searches. The controller's
        // command passes through the server on this same thread, and one long search would hold it
        // back.
        serveUntil([&] { return (found = recording.find(sent, judged, length, holds, 1ms)).has_value(); }, 10s);
        if (!found)
            return std::nullopt;
        judged = found->end;
        return found->seconds;
    };
    const auto controllerMute = [&](bool muted) {
        all.controller.sendTextMessage(QString::fromStdString(
            json{{"id", "m"}, {"action", "toggleMuteMic"}, {"payload", {{"toggleMute", muted}}}}.dump()));
        // Pushes the frame towards the socket now instead of at a later pass of the event loop,
        // which would add to the measured time.
        all.controller.flush();
    };
    for (auto _ : state) {
        double current = kHigherHz;
        for (int round = 0; round < kRounds; ++round) {
            auto sent = Clock::now();
            controllerMute(true);
            if (const auto took = awaitStretch(sent, kSilence, silent))
                controller.push_back(*took);
            controllerMute(false);
            // Unmuting is not measured, but the tone has to be back before the next mute.
            // Otherwise silence left over from this one would be taken for its effect.
            awaitStretch(Clock::now(), kToneWindow, toneOf(current, testrig::kTestToneHz));

            sent = Clock::now();
            all.rig.client.send("EnableMuteMic", {{"enabled", true}});
            if (const auto took = awaitStretch(sent, kSilence, silent))
                straight.push_back(*took);
            all.rig.client.send("EnableMuteMic", {{"enabled", false}});
            awaitStretch(Clock::now(), kToneWindow, toneOf(current, testrig::kTestToneHz));

            // Alternating the voices makes every selection change the pitch: of 21 rounds, 11 go
            // to the deeper voice and 10 back to the higher.
            const bool deeper = current == kHigherHz;
            const double next = deeper ? kDeeperHz : kHigherHz;
            sent = Clock::now();
            all.rig.client.send("selectVoice", {{"id", deeper ? "deeper" : "higher"}},
                                {voiceFile(deeper ? "deeper.json" : "higher.json")});
            if (const auto took = awaitStretch(sent, kToneWindow, toneOf(next, current)))
                voice.push_back(*took);
            current = next;
        }
    }
    if (controller.size() < kRounds / 2 || straight.size() < kRounds / 2 || voice.size() < kRounds / 2) {
        spdlog::error("Heard {} of {} controller mutes, {} bus mutes, {} voices; the controller's last message: {}",
                      controller.size(), kRounds, straight.size(), voice.size(),
                      all.received.empty() ? std::string("none") : all.received.back().dump());
        state.SkipWithError("the switches were not heard on the virtual microphone");
        return;
    }
    kestrane::benchmarks::reportAgainstPeer(state, "controller_mute_to_silence", controller, "bus_select_voice_heard",
                                            voice);
    state.counters["bus_mute_to_silence_us"] = kestrane::benchmarks::median(straight) * 1e6;
    // Above 1, the way through the control API takes longer than the bus alone: 30 ms against 25
    // ms gives 1.2.
    state.counters["controller_mute_over_bus_mute"] =
        kestrane::benchmarks::median(controller) / kestrane::benchmarks::median(straight);
}

}  // namespace

// One iteration is enough because the rounds repeat inside it, and the costly setup then happens
// once.
BENCHMARK(BM_ControllerMuteToSilence)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
