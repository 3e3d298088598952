// The analytics path of an audio agent's report: the metrics service turning the message into its queued
// event, and the batch built from 100 queued events, each beside nlohmann::json building the same document
// (the event's object dumped into a queue; the batch envelope around 100 event objects dumped), in the same
// run, with the logger at the program's level writing nowhere.
#include "SampleMedian.hpp"
#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/services/analytics/Metrics.hpp"
#include "kestrane/services/metrics/MetricsService.hpp"
#include "kestrane/services/power/ILocaleHelper.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>
#include <mutex>

namespace kestrane {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 2000;
constexpr std::size_t kBatchEvents = 100;
constexpr std::int64_t kSessionStartMs = 1700000000000;

struct NoNetwork : IWebRequests {
    WebReply get(const WebRequest&) override { return {}; }
    WebReply post(const WebRequest&) override { return {}; }
};

struct NoTokens : agents::auth::IAuthTokenProvider {
    bool handleAuthMessage(const agents::bus::Message&) override { return false; }
    std::string userId() const override { return {}; }
    std::string authorization() const override { return {}; }
    void setOnAuthorized(std::function<void()>) override {}
    void setReplayCallback(std::function<void(const json&)>) override {}
    void setReplayCallback2(std::function<void(const agents::bus::Message&)>) override {}
    void requestAccessToken() override {}
    bool onUnauthorized(const json&) override { return true; }
    void onUnauthorized() override {}
};

struct FixedLocale : ILocaleHelper {
    std::optional<std::string> keyboardLayout() const override { return "en_US"; }
    std::string osLanguage() const override { return "en_US"; }
};

BatchIdentity identity() {
    return {"Linux", "12", [] { return std::string("6b1e934f-d207-4a5c-b831-e60d7ac42995"); },
            [] { return kSessionStartMs; }};
}

// The audio agent's report as the bus service hands it over.
json voiceChangerReport() {
    return {{"type", "voiceChangerStateChanged"},
            {"id", "6b1e934f-d207-4a5c-b831-e60d7ac42995"},
            {"sourceType", "AudioAgent"},
            {"sourceVersion", "0.4.96"},
            {"object", {{"isVoiceChangerActive", false}, {"isAudioSessionActive", true}, {"voiceChangerActiveTime", 90500}}}};
}

// The same event as one nlohmann::json document, dumped into a locked queue.
void peerQueueEvent(const json& message, std::deque<std::string>& queue, std::mutex& mutex) {
    const json& object = message.at("object");
    json attributes{{"active_audio_session", object.at("isAudioSessionActive")},
                    {"voice_changer_active_time",
                     fmt::format("{:.{}f}", static_cast<float>(object.at("voiceChangerActiveTime").get<double>()) / 1000.0F, 3)},
                    {"kestrane_system", "kestrane-v3"},
                    {"operating_system", "Linux"},
                    {"operating_system_version", "12"},
                    {"app_version", "0.4.96"}};
    json event{{"event_type", "custom_event"},
               {"data",
                {{"session_start_unixtime_ms", kSessionStartMs},
                 {"custom_event_type", "transaction"},
                 {"event_name", "Voice Changer Deactivated"},
                 {"timestamp_unixtime_ms", kSessionStartMs},
                 {"custom_attributes", std::move(attributes)}}}};
    std::string text = event.dump();
    std::lock_guard lock(mutex);
    queue.push_back(std::move(text));
    if (queue.size() > MetricsEventQueue::kDefaultMaxQueuedEvents)
        queue.pop_front();
}

class ProgramLogger {
public:
    ProgramLogger() : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(std::move(logger));
    }
    ~ProgramLogger() { spdlog::set_default_logger(previous_); }

private:
    std::shared_ptr<spdlog::logger> previous_;
};

double secondsOf(const auto& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MetricsMessageToQueuedEvent(benchmark::State& state) {
    ProgramLogger logger;
    NoNetwork network;
    NoTokens tokens;
    FixedLocale locale;
    MetricsConfig config;
    config.sendIntervalMs = 24LL * 3600 * 1000;
    Metrics metrics(network, tokens, {}, identity(), config);
    metrics.setAppVersion("0.4.96");
    MetricsService service(metrics, locale, {"/nonexistent/FirstAppOpen", {}, [] { return kSessionStartMs; }});
    const json message = voiceChangerReport();
    std::deque<std::string> peerQueue;
    std::mutex peerMutex;
    for (auto _ : state) {
        std::vector<double> ours, peer;
        for (int sample = 0; sample < kSamples; ++sample) {
            ours.push_back(secondsOf([&] { service.processMessage("voiceChangerStateChanged", message); }));
            peer.push_back(secondsOf([&] { peerQueueEvent(message, peerQueue, peerMutex); }));
        }
        benchmarks::reportAgainstPeer(state, "metrics_service", std::move(ours), "nlohmann_json", std::move(peer));
    }
}
BENCHMARK(BM_MetricsMessageToQueuedEvent)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_BatchOf100Events(benchmark::State& state) {
    ProgramLogger logger;
    MParticleBatch context(120000, identity());
    context.setAppVersion("0.4.96");
    context.setUserIp("203.0.113.9");
    MetricsEventQueue queue(context);
    for (std::size_t i = 0; i < kBatchEvents; ++i)
        queue.addCustomEvent("Voice Changer Deactivated",
                             {{"active_audio_session", true}, {"voice_changer_active_time", "90.500"}, {"n", i}});
    json events = json::array();
    for (const auto& text : queue.events())
        events.push_back(json::parse(text));
    for (auto _ : state) {
        std::vector<double> ours, peer;
        for (int sample = 0; sample < kSamples; ++sample) {
            ours.push_back(secondsOf([&] {
                benchmark::DoNotOptimize(context.buildBatch(queue.events().begin(), queue.events().end()));
            }));
            peer.push_back(secondsOf([&] {
                const json batch{{"events", events},
                                 {"schema_version", 2},
                                 {"environment", "production"},
                                 {"mp_deviceid", "6b1e934f-d207-4a5c-b831-e60d7ac42995"},
                                 {"device_info", {{"platform", "Android"}, {"android_uuid", "6b1e934f-d207-4a5c-b831-e60d7ac42995"}}},
                                 {"user_identities", {{"customer_id", ""}}},
                                 {"context", {{"data_plan", {{"plan_id", "kestrane_v3"}}}}},
                                 {"ip", "203.0.113.9"}};
                benchmark::DoNotOptimize(batch.dump());
            }));
        }
        benchmarks::reportAgainstPeer(state, "batch", std::move(ours), "nlohmann_json", std::move(peer));
    }
}
BENCHMARK(BM_BatchOf100Events)->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane
