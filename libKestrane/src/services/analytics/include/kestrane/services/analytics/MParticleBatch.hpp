#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kestrane {

// What every event and batch text carries besides its own data.
struct BatchIdentity {
    std::string osName;
    std::string osVersion;
    // Asked once, when the first batch is built.
    std::function<std::string()> deviceId;
    // Milliseconds since the Unix epoch.
    std::function<std::int64_t()> nowMs;
};

// The analytics session's context and the texts the collector takes: session events, custom events and
// the batch envelope around a run of them. Every text inserted into a template is JSON-escaped, so an
// event name with a quote cannot spoil the batch it travels in. The caller keeps the texts safe from
// concurrent use, except the app version and user IP, which are guarded here.
class MParticleBatch {
public:
    MParticleBatch(std::uint64_t maxEventBytes, BatchIdentity identity);

    std::string buildSessionEvent(const std::string& name) const;
    // Null properties count as an empty object. Throws nlohmann::json::type_error for text that is not UTF-8.
    std::string buildCustomEvent(const std::string& name, nlohmann::json properties) const;
    std::string buildBatch(std::deque<std::string>::const_iterator first,
                           std::deque<std::string>::const_iterator last);

    std::uint64_t maxEventBytes() const { return maxEventBytes_; }
    std::int64_t sessionStartMs() const { return sessionStartMs_; }

    void setAppVersion(std::string version);
    std::string appVersion() const;
    void setUserId(std::string id) { userId_ = std::move(id); }
    const std::string& userId() const { return userId_; }
    void setUserIp(std::string ip);
    std::string userIp() const;

private:
    const std::string& deviceId();

    BatchIdentity identity_;
    std::int64_t sessionStartMs_;
    std::uint64_t maxEventBytes_;
    mutable std::mutex sharedTextsMutex_;
    std::string appVersion_;
    std::string userIp_;
    std::string userId_;
    std::once_flag deviceIdOnce_;
    std::string deviceId_;
};

}  // namespace kestrane
