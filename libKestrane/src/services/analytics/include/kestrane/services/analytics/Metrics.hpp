#pragma once

#include "kestrane/services/analytics/IMetrics.hpp"
#include "kestrane/services/analytics/MParticleBatch.hpp"
#include "kestrane/services/analytics/MetricsEventQueue.hpp"
#include "kestrane/services/analytics/PeriodicWorker.hpp"
#include "kestrane/services/webrequests/IWebRequests.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kestrane::agents::auth {
class IAuthTokenProvider;
}

namespace kestrane {

struct MetricsConfig {
    std::int64_t sendIntervalMs = 10000;
    std::int32_t groupedFlushTicks = 30;
    std::uint64_t maxBatchEvents = 100;
    std::uint64_t maxBatchBytes = 120000;
    std::int32_t maxSendAttempts = 1;
    std::int64_t retryDelayMs = 5000;
};

// Where the analytics go. Settings without built-in values: with no events URL nothing is ever sent, the
// events are dropped at each tick; with no backend URL the user's address is not looked up.
struct AnalyticsEndpoint {
    // The collector's events address, "https://<host>/v2/events".
    std::string eventsUrl;
    // Basic authentication of the collector.
    std::string apiKey;
    std::string apiSecret;
    // The account service's base URL; "<base>/ip" answers the user's public address.
    std::string backendBaseUrl;
};

// The analytics session of one run: "session_start" when made, "session_end" when destroyed; events are
// queued and leave in batches from a worker thread every tick, and once more, without retries, at the end.
class Metrics final : public IMetrics {
public:
    Metrics(IWebRequests& requests, agents::auth::IAuthTokenProvider& tokens, AnalyticsEndpoint endpoint,
            BatchIdentity identity, MetricsConfig config = {});
    ~Metrics() override;
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    void setAppVersion(const std::string& version) override;
    bool hasAppVersion() const override;
    void setUserIp() override;
    void addEvent(const std::string& name, const nlohmann::json& properties) override;
    std::string trackEvent(const std::string& name, const nlohmann::json& properties) override;
    void addSoundHit(const SoundHit& hit) override;

    // One worker tick; public so the tests can drive the schedule themselves.
    void onTick();

private:
    struct SoundHitGroup {
        SoundHit hit;
        std::int32_t count = 0;
    };

    static void tickCallback(void* self);
    void flushGroupedSoundHits();
    void flushQueue(bool allowRetries);
    std::size_t sendAll(const std::deque<std::string>& events, bool allowRetries);
    std::size_t batchEnd(const std::deque<std::string>& events, std::size_t start) const;
    std::int32_t sendBatch(const std::string& batch, bool allowRetries);
    void logBatchRejection(const WebReply& reply, std::size_t batchBytes) const;
    // False when the object is being destroyed.
    bool waitBeforeRetry();

    IWebRequests& requests_;
    agents::auth::IAuthTokenProvider& tokens_;
    AnalyticsEndpoint endpoint_;
    MetricsConfig config_;
    MParticleBatch context_;
    MetricsEventQueue queue_;
    std::mutex queueMutex_;
    std::map<std::pair<std::string, std::string>, SoundHitGroup> soundHitGroups_;
    std::mutex groupsMutex_;
    std::int32_t tickCounter_ = 0;
    std::mutex closingMutex_;
    std::condition_variable closingSignal_;
    bool closing_ = false;
    PeriodicWorker worker_;
};

}  // namespace kestrane
