#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"

#include <spdlog/logger.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace kestrane::agents::auth {

// Every operation may be called from any thread; callbacks run outside the provider's lock, so they
// may call back into it.
//
// handleAuthMessage rules:
// - an empty payload (null, {} or []) is refused;
// - Responses "doLogin" / "getAccessToken": clears the unauthorised mark and is taken; with "userId"
//   and "authorization" (as with a "doLogout" reply carrying both) the credentials are stored, the
//   authorised callback runs and both pending queues are replayed through their callbacks;
// - Commands "doLogout": forgets the credentials and both queues, and is taken;
// - any other Commands message (except "getAccessToken") while unauthorised or without a token is
//   kept in the pending bus messages and taken;
// - everything else is refused.
// Credentials whose texts hold control characters are refused where they arrive: they become HTTP headers.
//
// A service that refuses every token would have each refusal renew the token and replay the request without
// end. The renewal for the first refused token goes out at once, the next ones after kFirstRenewalDelay,
// doubling (1 s, 2 s); from the kMaxTokenRefusals-th refusal within kRefusalWindow on, a refused request is not
// kept but handed back to its caller to fail, and no renewal is asked for.
//
// Every kept request is answered once: by its replay, or through the refusal callback when the user signs out
// ("doLogout") or no new credentials come within kRenewalWait of the report.
class AuthTokenProvider final : public IAuthTokenProvider {
public:
    static constexpr std::string_view kInvalidAuthorization = "INVALID";
    static constexpr int kMaxTokenRefusals = 4;
    static constexpr std::chrono::milliseconds kFirstRenewalDelay{1000};
    static constexpr std::chrono::seconds kRefusalWindow{60};
    static constexpr std::chrono::seconds kRenewalWait{10};

    // sourceId is written into the "sourceId" member of the messages the provider sends.
    AuthTokenProvider(std::shared_ptr<spdlog::logger> logger, std::string sourceId,
                      std::function<void(const bus::Message&)> send);

    bool handleAuthMessage(const bus::Message& message) override;
    std::string userId() const override;
    std::string authorization() const override;
    void setOnAuthorized(std::function<void()> callback) override;
    void setReplayCallback(std::function<void(const nlohmann::json&)> callback) override;
    void setReplayCallback2(std::function<void(const bus::Message&)> callback) override;
    void requestAccessToken() override;
    bool onUnauthorized(const nlohmann::json& request) override;
    void onUnauthorized() override;
    // Receives each kept request that no renewal will replay, to answer it with its refusal.
    void setRefusalCallback(std::function<void(const nlohmann::json&)> callback);

private:
    // Under the lock: the kept requests are refused unless new credentials come before `deadline`.
    void awaitRenewalUntil(std::chrono::steady_clock::time_point deadline);
    void watchRenewals(std::stop_token stop);
    // Hands the kept requests to the refusal callback; called without the lock.
    void refuse(std::deque<nlohmann::json> requests);
    // Under the lock: counts one more refused token; false when it reaches the limit within the window.
    bool countRefusal();
    // Under the lock: the delay the refusals so far call for.
    std::chrono::milliseconds reportDelay() const;
    // Sends the unauthorised report after the delay the refusals so far call for.
    void reportRefusal();
    bool storeCredentials(const nlohmann::json& payload, std::string_view type);
    void forgetCredentials();
    bus::Message makeMessage(bus::Channel channel, std::string_view type) const;

    std::shared_ptr<spdlog::logger> logger_;
    const std::string sourceId_;
    const std::function<void(const bus::Message&)> send_;

    mutable std::mutex mutex_;
    std::string userId_;
    std::string authorization_{kInvalidAuthorization};
    bool unauthorized_ = false;
    std::deque<nlohmann::json> pendingRequests_;
    std::deque<bus::Message> pendingMessages_;
    std::function<void()> onAuthorized_;
    std::function<void(const nlohmann::json&)> replayRequest_;
    std::function<void(const bus::Message&)> replayMessage_;
    std::function<void(const nlohmann::json&)> refuseRequest_;
    int refusals_ = 0;
    std::chrono::steady_clock::time_point firstRefusal_;
    std::optional<std::chrono::steady_clock::time_point> renewalDeadline_;
    std::condition_variable_any renewalChanged_;
    // Holds a delayed report; stopped and joined first when the provider goes, as is the renewal watch.
    std::jthread delayedReport_;
    std::jthread renewalWatch_;
};

}  // namespace kestrane::agents::auth
