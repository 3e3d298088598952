// A voice picked in the front end, to the new voice heard: the page's "selectVoice" sent over the desktop
// program's bridge (Kestrane headless, with the real agents of this build, a private sound server whose
// microphone plays a 220 Hz tone and the stand-in content service), timed to the first 10 ms block of the
// virtual microphone after which the new voice's tone outweighs the old one's in the last 21 ms. Beside it,
// in the same run, the same command sent straight on the bus by a bus client; their medians and ratio.
// Warm: both voices were fetched and loaded once before; the picks alternate between them. The agent's
// answer to the command, as each sender receives it, is reported too.
#include "BusClient.hpp"
#include "ContentStandIn.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "SampleMedian.hpp"
#include "VirtualMicrophoneBlocks.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <numbers>
#include <regex>
#include <thread>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kPicks = 10;
constexpr auto kBound = 60s;
const std::string kOrigin = "http://127.0.0.1:9";
// The example voices "higher" and "deeper" shift the microphone's tone by these ratios.
constexpr double kMicrophoneHz = kittest::RealAgents::kToneHz;
constexpr double kHigherHz = kMicrophoneHz * 1.4;
constexpr double kDeeperHz = kMicrophoneHz * 0.75;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "voice-selection-benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void processEventsUntil(const std::function<bool()>& condition, Clock::time_point deadline) {
    while (!condition() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The virtual microphone as a recording client hears it, 10 ms at a time, on a thread of its own. Once
// told to listen for a change of tone, it keeps the arrival time of the first block after which the new
// tone outweighs the old one threefold in the last 1024 samples.
class ToneChange {
public:
    static constexpr int kRate = benchmarks::VirtualMicrophoneBlocks::kRate;
    static constexpr std::size_t kBlock = benchmarks::VirtualMicrophoneBlocks::kBlock;
    static constexpr std::size_t kWindow = 1024;

    ToneChange()
        : blocks_("voice selection benchmark",
                  [this](const std::vector<float>& block, Clock::time_point at) { take(block, at); }) {}

    void listenFor(double fromHz, double toHz) {
        const std::lock_guard lock(mutex_);
        fromHz_ = fromHz;
        toHz_ = toHz;
        heardAt_.reset();
    }
    std::optional<Clock::time_point> heardAt() const {
        const std::lock_guard lock(mutex_);
        return heardAt_;
    }
    bool failed() const { return blocks_.failed(); }

private:
    void take(const std::vector<float>& block, Clock::time_point at) {
        std::move(window_.begin() + kBlock, window_.end(), window_.begin());
        std::copy(block.begin(), block.end(), window_.end() - kBlock);
        const std::lock_guard lock(mutex_);
        if (toHz_ > 0 && !heardAt_ && outweighs(window_, toHz_, fromHz_))
            heardAt_ = at;
    }

    static bool outweighs(const std::vector<float>& samples, double newHz, double oldHz) {
        std::vector<float> windowed(samples.size());
        for (std::size_t n = 0; n < samples.size(); ++n)
            windowed[n] = samples[n] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n /
                                                                             (samples.size() - 1.0)));
        const double heardNew = std::abs(dsp::testing::spectrumAt(windowed, newHz, kRate));
        const double heardOld = std::abs(dsp::testing::spectrumAt(windowed, oldHz, kRate));
        // A Hann-windowed sine of amplitude a gives a * N / 4: a level of at least 0.01.
        return heardNew > 3.0 * heardOld && heardNew > 0.01 * samples.size() / 4.0;
    }

    std::vector<float> window_ = std::vector<float>(kWindow);  // the recording thread's
    mutable std::mutex mutex_;
    double fromHz_ = 0;
    double toHz_ = 0;
    std::optional<Clock::time_point> heardAt_;
    benchmarks::VirtualMicrophoneBlocks blocks_;  // last: its thread ends before the rest goes
};

// The page's line to the desktop: a WebSocket to the bridge, from the front end's origin, with the key.
class PageConnection {
public:
    explicit PageConnection(const QUrl& bridge) : socket_(QString::fromStdString(kOrigin)) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            if (!waitedId_.isEmpty() && text.contains(waitedId_) && !answeredAt_)
                answeredAt_ = Clock::now();
        });
        socket_.open(bridge);
        processEventsUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; },
                           Clock::now() + kBound);
        if (socket_.state() != QAbstractSocket::ConnectedState)
            throw std::runtime_error("the bridge let no page in: " + socket_.errorString().toStdString());
    }

    // Sends the command as the page does; its answer's arrival is kept.
    void send(const std::string& type, const json& object) {
        const std::string id = agents::bus::Uuid::generate().toString();
        waitedId_ = QString::fromStdString(id);
        answeredAt_.reset();
        const json message{{"bridgeData", {{"type", "BusMessage"}, {"data", {{"type", type}, {"id", id}, {"object", object}}}}}};
        socket_.sendTextMessage(QString::fromStdString(message.dump()));
        socket_.flush();
    }
    const std::optional<Clock::time_point>& answeredAt() const { return answeredAt_; }

private:
    QWebSocket socket_;
    QString waitedId_;
    std::optional<Clock::time_point> answeredAt_;
};

// Kestrane headless with its agents and the content service, a page connected to its bridge, a bus
// client on its bus and a recording of its virtual microphone.
class ProgramWithVoices {
public:
    ProgramWithVoices() {
        ::setenv("KESTRANE_BROKER_PUB_ADDRESS", agents_.addresses.publish.c_str(), 1);
        ::setenv("KESTRANE_BROKER_SUB_ADDRESS", agents_.addresses.subscribe.c_str(), 1);
        standIn_ = std::make_unique<benchmarks::ContentStandIn>(home());
        program_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{folder_.program().string(), standIn_->signInLink(), "--frontend-origin", kOrigin},
            output());
        std::smatch bridge;
        const std::regex bridgeLine("\n  bridge: (ws://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{32})\n");
        std::string text;
        const bool up = testing::eventually(
            [&] {
                text = testing::readText(output());
                return std::regex_search(text, bridge, bridgeLine) &&
                       text.find("Both agents joined the bus") != std::string::npos && standIn_->signedIn();
            },
            kBound * 3);
        if (!up)
            throw std::runtime_error("Kestrane did not start: " + text);
        if (!testing::eventually([this] { return folder_.logged("The virtual microphone is there"); }, kBound))
            throw std::runtime_error("the virtual microphone did not come: " + diagnostics());
        page_ = std::make_unique<PageConnection>(QUrl(QString::fromStdString(bridge[1].str())));
        bus_ = std::make_unique<tools::BusClient>(
            tools::BusClient::Addresses{agents_.addresses.publish, agents_.addresses.subscribe}, 30s);
        tone_ = std::make_unique<ToneChange>();
    }
    ~ProgramWithVoices() {
        tone_.reset();
        bus_.reset();
        page_.reset();
        program_->stop(SIGTERM, 60s);
    }

    struct Pick {
        double heard = 0;
        double answered = 0;
    };

    // The voice of that name, picked from the page (or on the bus) while the microphone carries `fromHz`.
    std::optional<Pick> pick(bool fromPage, const std::string& voice, double fromHz, double toHz) {
        const std::string id = standIn_->voiceId(voice);
        tone_->listenFor(fromHz, toHz);
        const auto start = Clock::now();
        std::optional<Clock::time_point> answeredAt;
        if (fromPage) {
            page_->send("selectVoice", {{"id", id}});
            processEventsUntil([&] { return page_->answeredAt() && tone_->heardAt(); }, start + kBound);
            answeredAt = page_->answeredAt();
        } else {
            const auto sent = bus_->send("selectVoice", {{"id", id}});
            if (bus_->waitForReply(sent, kBound))
                answeredAt = Clock::now();
            testing::eventually([&] { return tone_->heardAt().has_value(); }, kBound);
        }
        const auto heardAt = tone_->heardAt();
        if (!heardAt || !answeredAt)
            return std::nullopt;
        return Pick{std::chrono::duration<double>(*heardAt - start).count(),
                    std::chrono::duration<double>(*answeredAt - start).count()};
    }

    std::string diagnostics() const {
        return testing::readText(output()).substr(0, 4000) + testing::readText(folder_.logFile()).substr(0, 8000) +
               (tone_ && tone_->failed() ? "\nrecording failed" : "");
    }

private:
    const std::filesystem::path& home() const { return agents_.folder.path(); }
    std::filesystem::path output() const { return home() / "kestrane.log"; }

    kittest::RealAgents agents_;
    desktoptest::ProgramFolder folder_{agents_.folder.path(), agents_.folder.path()};
    std::unique_ptr<benchmarks::ContentStandIn> standIn_;
    std::unique_ptr<testing::ChildProcess> program_;
    std::unique_ptr<PageConnection> page_;
    std::unique_ptr<tools::BusClient> bus_;
    std::unique_ptr<ToneChange> tone_;
};

void BM_VoicePickedToNewVoiceHeard(benchmark::State& state) {
    application();
    // The bus client hears every answer and event meant for others; only its errors matter here.
    spdlog::set_level(spdlog::level::err);
    ProgramWithVoices program;
    // The first picks fetch both voices from the content service.
    struct Voice {
        std::string name;
        double hz;
    };
    const Voice voices[] = {{"higher", kHigherHz}, {"deeper", kDeeperHz}};
    double heardHz = kMicrophoneHz;
    std::size_t next = 0;
    const auto pickNext = [&](bool fromPage) {
        const Voice& voice = voices[next];
        next = 1 - next;
        const auto picked = program.pick(fromPage, voice.name, std::exchange(heardHz, voice.hz), voice.hz);
        // The fade to the new voice ends before the next pick.
        std::this_thread::sleep_for(300ms);
        return picked;
    };
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        if (!pickNext(true)) {
            state.SkipWithError(("a first pick was not heard: " + program.diagnostics()).c_str());
            return;
        }
    }
    std::vector<double> pageHeard, busHeard, pageAnswered, busAnswered;
    for (auto _ : state) {
        const auto fromPage = pickNext(true);
        const auto onBus = pickNext(false);
        if (!fromPage || !onBus) {
            state.SkipWithError(("a pick was not heard: " + program.diagnostics()).c_str());
            return;
        }
        pageHeard.push_back(fromPage->heard);
        pageAnswered.push_back(fromPage->answered);
        busHeard.push_back(onBus->heard);
        busAnswered.push_back(onBus->answered);
        state.SetIterationTime(fromPage->heard);
    }
    benchmarks::reportAgainstPeer(state, "page_heard", pageHeard, "bus_heard", busHeard);
    benchmarks::reportAgainstPeer(state, "page_answered", pageAnswered, "bus_answered", busAnswered);
    benchmarks::reportSpread(state, "page_heard", pageHeard);
    benchmarks::reportSpread(state, "bus_heard", busHeard);
}
BENCHMARK(BM_VoicePickedToNewVoiceHeard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPicks);

}  // namespace
}  // namespace kestrane
