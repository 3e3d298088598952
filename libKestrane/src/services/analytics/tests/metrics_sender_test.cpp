#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/services/analytics/Metrics.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrane {
namespace metrics_sender_test {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The collector and the account service: answers posts with the statuses it is given (then 200) and
// keeps each batch it received as JSON.
struct StandInRequests : IWebRequests {
    WebReply get(const WebRequest& request) override {
        std::lock_guard lock(mutex);
        gets.push_back(request);
        return ipReply;
    }
    WebReply post(const WebRequest& request) override {
        std::lock_guard lock(mutex);
        posts.push_back(request);
        // Parsing throws if the sender ever posts a body that is not valid JSON.
        batches.push_back(json::parse(request.body));
        std::int32_t status = 200;
        // One status is used up by each post, retries included.
        if (!statuses.empty()) {
            status = statuses.front();
            statuses.pop_front();
        }
        // Status 0 stands for a connection that was never made, and only this one carries an error
        // text.
        return {status >= 200 && status <= 299, status, status == 0 ? json{{"error", "no route"}} : json::object()};
    }
    // A session event is named by its event_type, while custom events share one type and are told
    // apart by event_name. A batch that was never sent makes at() throw instead of reading past
    // the end.
    std::vector<std::string> eventNames(std::size_t batch) const {
        std::vector<std::string> names;
        for (const auto& event : batches.at(batch)["events"]) {
            names.push_back(event["event_type"] == "custom_event" ? event["data"]["event_name"].get<std::string>()
                                                                   : event["event_type"].get<std::string>());
        }
        return names;
    }
    std::vector<std::size_t> batchSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& batch : batches) {
            sizes.push_back(batch["events"].size());
        }
        return sizes;
    }

    std::mutex mutex;
    std::deque<std::int32_t> statuses;
    WebReply ipReply{true, 200, {{"ip", "203.0.113.9"}}};
    std::vector<WebRequest> gets;
    std::vector<WebRequest> posts;
    std::vector<json> batches;
};

struct StandInTokens : agents::auth::IAuthTokenProvider {
    bool handleAuthMessage(const agents::bus::Message&) override { return false; }
    std::string userId() const override { return {}; }
    std::string authorization() const override { return "Bearer session-token"; }
    void setOnAuthorized(std::function<void()>) override {}
    void setReplayCallback(std::function<void(const json&)>) override {}
    void setReplayCallback2(std::function<void(const agents::bus::Message&)>) override {}
    void requestAccessToken() override {}
    bool onUnauthorized(const json&) override {
        ++unauthorized;
        return true;
    }
    // Both overloads add to the same counter, so a test need not know which one the sender calls.
    void onUnauthorized() override { ++unauthorized; }
    int unauthorized = 0;
};

AnalyticsEndpoint configuredEndpoint() {
    return {"https://collector.test/v2/events", "key-0123", "secret-4567", "https://backend.test"};
}

BatchIdentity identity() {
    return {"Linux", "6.1", [] { return std::string("machine-7"); }, [] { return std::int64_t{1700000000000}; }};
}

// A sender whose worker never ticks by itself: the test calls the ticks.
struct SenderRig {
    explicit SenderRig(AnalyticsEndpoint endpoint = configuredEndpoint(), MetricsConfig config = testConfig()) {
        metrics = std::make_unique<Metrics>(requests, tokens, std::move(endpoint), identity(), config);
    }
    static MetricsConfig testConfig() {
        MetricsConfig config;
        // The product is 3,600,000,000 ms, or 1000 hours, so the first tick never falls within a
        // test. It exceeds 32 bits, hence the int64_t on the first factor.
        config.sendIntervalMs = std::int64_t{1000} * 3600 * 1000;
        // Without a delay waitBeforeRetry only reads the closing flag, so no test sleeps.
        config.retryDelayMs = 0;
        config.groupedFlushTicks = 3;
        return config;
    }
    void addEvents(int count) {
        for (int i = 0; i < count; ++i) {
            // Numbers below ten give events of equal size, which the byte limit test relies on.
            metrics->addEvent("Event " + std::to_string(i), {{"index", i}});
        }
    }

    StandInRequests requests;
    StandInTokens tokens;
    // Declared last and so destroyed first: Metrics keeps references to requests and tokens, and
    // its destructor still posts through them.
    std::unique_ptr<Metrics> metrics;
};

TEST(MetricsSender, QueuedEventsLeaveInBatchesOfAtMostTheLimit) {
    testing::DefaultLoggerLines log(spdlog::level::debug);
    SenderRig rig;
    rig.addEvents(249);  // with the session start, 250
    rig.metrics->onTick();
    // The count limit of 100 is not set by testConfig, so the test also holds MetricsConfig to
    // that default.
    EXPECT_THAT(rig.requests.batchSizes(), ElementsAre(100, 100, 50));
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug|Max batch event number reached"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug|250 metric events successfully sent"), 1);
    rig.metrics->onTick();
    EXPECT_EQ(rig.requests.batches.size(), 3u);  // nothing left, nothing sent
    const auto& post = rig.requests.posts.front();
    EXPECT_EQ(post.url, "https://collector.test/v2/events");
    EXPECT_EQ(post.username, "key-0123");
    EXPECT_EQ(post.password, "secret-4567");
    EXPECT_EQ(post.headers.at("Content-Type"), "application/json; charset=utf-8");
    // The address is looked up while the first batch is in hand; the later ones carry it.
    EXPECT_EQ(rig.requests.batches[0]["ip"], "");
    EXPECT_EQ(rig.requests.batches[1]["ip"], "203.0.113.9");
    // Whole batches are logged at debug level, so this checks that the collector's password does
    // not appear in any of the lines.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret-4567"), std::string::npos) << line;
    }
}

TEST(MetricsSender, ABatchSplitsBeforeTheEventThatReachesTheByteLimit) {
    testing::DefaultLoggerLines log(spdlog::level::debug);
    MetricsConfig config = SenderRig::testConfig();
    // The session start and two custom events fit; the third custom event reaches the limit.
    MParticleBatch probe(120000, identity());
    const std::size_t session = probe.buildSessionEvent("session_start").size();
    const std::size_t custom = probe.buildCustomEvent("Event 0", {{"index", 0}}).size();
    // The queue will hold the session start and four custom events. Session start plus three
    // custom events is exactly the limit, and reaching it is enough to split, so the third custom
    // event opens the second batch: three events, then two.
    config.maxBatchBytes = session + 3 * custom;
    SenderRig rig(configuredEndpoint(), config);
    rig.addEvents(4);
    rig.metrics->onTick();
    EXPECT_THAT(rig.requests.batchSizes(), ElementsAre(3, 2));
    // The logged bytes include the event that was left out, but the count does not: bytes for four
    // events, count 3.
    const std::string split = fmt::format("debug|Max batch size avoided with {} bytes and 3 events", session + 3 * custom);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), split), 1);
}

TEST(MetricsSender, ReplyStatusesDecideWhatStaysQueued) {
    struct Case {
        std::vector<std::int32_t> statuses;  // of the first tick's three batches
        std::vector<std::size_t> nextTick;   // batch sizes sent at the next tick
    };
    // Each case starts with 250 events. A second post of the same batch would take the next
    // status, or 200 once the list is used up, so these results also depend on the configuration
    // allowing a single attempt per batch.
    const std::vector<Case> cases{
        {{200, 503}, {100, 50}},  // the failed batch and the one after it wait
        {{400}, {100, 50}},       // a rejected batch is dropped, the rest wait
        {{413}, {100, 50}},
        {{0}, {100, 100, 50}},    // no connection: all wait
        {{200, 200, 200}, {}},
    };
    for (const auto& c : cases) {
        SenderRig rig;
        rig.addEvents(249);
        rig.requests.statuses.assign(c.statuses.begin(), c.statuses.end());
        rig.metrics->onTick();
        const std::size_t firstTick = rig.requests.batches.size();
        rig.metrics->onTick();
        std::vector<std::size_t> sizes = rig.requests.batchSizes();
        sizes.erase(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(firstTick));
        EXPECT_THAT(sizes, ElementsAreArray(c.nextTick)) << ::testing::PrintToString(c.statuses);
    }
}

TEST(MetricsSender, SoundHitsAreSentAtOnceAndCountedInGroupsForTheGroupedFlush) {
    SenderRig rig;
    rig.metrics->addSoundHit({"Bell", "s1", "Bells", "c1", {"chat"}});
    // Same sound and collection ids as the hit before but another name: it must join that group,
    // and the group must keep the first name.
    rig.metrics->addSoundHit({"Bell again", "s1", "Bells", "c1", {"game"}});
    rig.metrics->addSoundHit({"Bell", "s1", "Other bells", "c2", {}});
    rig.metrics->onTick();
    EXPECT_THAT(rig.requests.eventNames(0), ElementsAre("session_start", "Sound Hit", "Sound Hit", "Sound Hit"));
    // Nothing is queued at the second tick, so it posts nothing, and the two batches expected
    // below come from the first and third ticks.
    rig.metrics->onTick();
    rig.metrics->onTick();  // the third tick flushes the groups before it sends
    ASSERT_EQ(rig.requests.batches.size(), 2u);
    EXPECT_THAT(rig.requests.eventNames(1), ElementsAre("Sound Hit Grouped", "Sound Hit Grouped"));
    const json first = rig.requests.batches[1]["events"][0]["data"]["custom_attributes"];
    EXPECT_EQ(first["sound_name"], "Bell");
    EXPECT_EQ(first["number_sound_hits"], 2);
    // The apps of both hits are merged, and the set they are kept in puts them in sorted order.
    EXPECT_EQ(first["external_apps"], "[\"chat\",\"game\"]");
    const json second = rig.requests.batches[1]["events"][1]["data"]["custom_attributes"];
    EXPECT_EQ(second["collection_id"], "c2");
    EXPECT_EQ(second["number_sound_hits"], 1);
}

TEST(MetricsSender, TheLastFlushTriesOnceWithoutANetworkAndDropsTheRest) {
    testing::DefaultLoggerLines log(spdlog::level::warn);
    SenderRig rig;
    // Together with session_start and session_end this makes 151 events, enough for two batches.
    rig.addEvents(149);
    // More failures than the sender should use: a retry or a second batch would take another one
    // and raise the number of posts above 1.
    rig.requests.statuses.assign(10, 0);
    rig.metrics.reset();
    // The closing flush runs without retries, and sendAll stops at the first batch that fails, so
    // the second one is never tried.
    EXPECT_EQ(rig.requests.posts.size(), 1u);
    EXPECT_EQ(rig.requests.batches.front()["events"].size(), 100u);
    const auto lines = log.lines();
    // Calling rfind with position 0 matches only at the start of the line, which makes it a prefix
    // test.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("warning|Unable to send batch: ", 0) == 0; }),
              1);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("discarded") != std::string::npos; }));
}

TEST(MetricsSender, TheLastFlushSendsTheSessionEnd) {
    SenderRig rig;
    // The nullptr becomes a null JSON value, which is accepted as having no properties.
    rig.metrics->addEvent("Application Closed", nullptr);
    rig.metrics.reset();
    ASSERT_EQ(rig.requests.batches.size(), 1u);
    // The session end is queued by the destructor after all other events, so it closes the last
    // batch.
    EXPECT_THAT(rig.requests.eventNames(0), ElementsAre("session_start", "Application Closed", "session_end"));
}

TEST(MetricsSender, WithoutAnEndpointNothingIsEverSent) {
    // Without an events URL sendAll reports the events as done and posts nothing; without a
    // backend URL setUserIp returns before it asks for a token.
    SenderRig rig(AnalyticsEndpoint{});
    rig.addEvents(5);
    rig.metrics->setUserIp();
    rig.metrics->onTick();
    rig.metrics.reset();
    EXPECT_TRUE(rig.requests.posts.empty());
    EXPECT_TRUE(rig.requests.gets.empty());
}

TEST(MetricsSender, TheUsersAddressIsLookedUpWithTheSessionsAuthorisationUntilOneIsKnown) {
    struct Case {
        WebReply reply;
        int unauthorized;
        std::size_t lookupsAfterTwoBatches;
    };
    // The lookup can run three times: once directly and once for each of the two batches. Only a
    // reply with an address stops it, so the first case makes one lookup and the others three. The
    // 401 case notifies the token provider at each of them; a success without an "ip" member or a
    // lost connection does not.
    const std::vector<Case> cases{
        {{true, 200, {{"ip", "203.0.113.9"}}}, 0, 1},
        {{false, 401, {{"error", "unauthorised"}}}, 3, 3},
        {{true, 200, {{"other", 1}}}, 0, 3},
        {{false, 0, {{"error", "no route"}}}, 0, 3},
    };
    for (const auto& c : cases) {
        SenderRig rig;
        rig.requests.ipReply = c.reply;
        rig.metrics->setUserIp();
        // Sends the session start, and the event added next gives the second tick a batch of its
        // own.
        rig.metrics->onTick();
        rig.addEvents(1);
        rig.metrics->onTick();
        EXPECT_EQ(rig.requests.gets.size(), c.lookupsAfterTwoBatches) << c.reply.statusCode;
        EXPECT_EQ(rig.tokens.unauthorized, c.unauthorized) << c.reply.statusCode;
        EXPECT_EQ(rig.requests.gets.front().url, "https://backend.test/ip");
        EXPECT_EQ(rig.requests.gets.front().authorization, "Bearer session-token");
    }
}

}  // namespace metrics_sender_test
}  // namespace kestrane
