#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

#include <atomic>
#include <string_view>

namespace kestrane::cdsa::domain::messages::handlers {

// The account side's token messages on Responses, handed to the token authorizer; never answered. A
// different user's credentials wipe what the caches hold of the user signed in before, also when that one
// signed out in between.
class GetAccessTokenMessageHandler : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
    bool runsBeforeTheNextMessage() const override { return true; }
    // Whether the authorizer took the message; logs the outcome, never the token.
    bool passToAuthorizer(const CDSAMessage& request, std::string_view tag) const;
};

// "doLogin" also empties the resources cache at the first accepted login of the process.
class DoLoginMessageHandler final : public GetAccessTokenMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;

private:
    static std::atomic<bool> firstLoginPending_;
};

// "doLogout" from the account side drops the token. The cached content stays: what needs no token (the
// voices and sounds already downloaded) goes on working while signed out, and the next user's sign-in
// wipes it when that is someone else.
class DoLogoutMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;
    bool runsBeforeTheNextMessage() const override { return true; }
};

}  // namespace kestrane::cdsa::domain::messages::handlers
