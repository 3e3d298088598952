#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/cdsagent/domain/ITokenAuthorizer.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace kestrane::cdsa::domain::auth {

// Unusable until configured; then every operation goes to an auth token provider bound to the bus.
class TokenAuthorizer final : public ITokenAuthorizer {
public:
    void configure(SendCallback send, ReplayCallback replay, std::function<void()> authorized) override;
    std::string userId() const override;
    std::string token() const override;
    bool isAuthorization(const agents::bus::Message& message) override;
    bool isLogout(const agents::bus::Message& message) override;
    bool onUnauthorized(const CDSAMessage& request) override;

private:
    std::shared_ptr<agents::auth::IAuthTokenProvider> provider() const;
    void rememberTokenRequest(const agents::bus::Message& message);
    // Takes the request id out of the pending ones; false when it was not among them.
    bool answersPendingRequest(const std::string& id);

    mutable std::mutex mutex_;
    std::shared_ptr<agents::auth::IAuthTokenProvider> provider_;
    // The ids of the token requests sent and not answered yet, oldest first.
    std::deque<std::string> pendingTokenRequests_;
};

}  // namespace kestrane::cdsa::domain::auth
