#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/bus/MessageHandlerBase.hpp"

namespace kestrane::audioagent {

// Hands the authorisation messages of one key (logins, logouts, access tokens) to the agent's auth token
// provider. Only the desktop application and the accounts agent hand out credentials: the same types from
// any other participant are dropped. Never answers (an answer of these types would reach the other agents'
// providers), and never logs what a message carries.
class TokenAuthorizerMessageHandler final : public agents::bus::MessageHandlerBase {
public:
    TokenAuthorizerMessageHandler(agents::bus::MessageKey key, agents::auth::IAuthTokenProvider& provider)
        : key_(std::move(key)), provider_(provider) {}

    std::optional<agents::bus::Message> handle(const agents::bus::Message& message) override;
    agents::bus::MessageKey key() const override { return key_; }

private:
    agents::bus::MessageKey key_;
    agents::auth::IAuthTokenProvider& provider_;
};

}  // namespace kestrane::audioagent
