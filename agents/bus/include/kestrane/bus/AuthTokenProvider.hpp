#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"

#include <spdlog/logger.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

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
class AuthTokenProvider final : public IAuthTokenProvider {
public:
    static constexpr std::string_view kInvalidAuthorization = "INVALID";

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
    void onUnauthorized(const nlohmann::json& request) override;
    void onUnauthorized() override;

private:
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
};

}  // namespace kestrane::agents::auth
