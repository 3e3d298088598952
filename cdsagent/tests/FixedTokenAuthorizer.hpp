/*
 * Gives code that needs an ITokenAuthorizer a token chosen at construction, with no login
 * exchange: the callbacks passed to configure are dropped, so nothing here sends or replays a
 * message.
 */
#pragma once

#include "kestrane/cdsagent/domain/ITokenAuthorizer.hpp"

#include <string>

namespace kestrane::cdsa::testing {

// An authorizer that always answers the same token and ignores the bus.
class FixedTokenAuthorizer final : public domain::auth::ITokenAuthorizer {
public:
    explicit FixedTokenAuthorizer(std::string token) : token_(std::move(token)) {}
    void configure(SendCallback, ReplayCallback, std::function<void()>) override {}
    std::string userId() const override { return {}; }
    std::string token() const override { return token_; }
    bool isLogout(const agents::bus::Message&) override { return false; }
    bool isAuthorization(const agents::bus::Message&) override { return false; }
    // Reports true without fetching a new token, so token() gives the same string after a
    // rejection as before.
    bool onUnauthorized(const domain::CDSAMessage&) override { return true; }

private:
    std::string token_;
};

}  // namespace kestrane::cdsa::testing
