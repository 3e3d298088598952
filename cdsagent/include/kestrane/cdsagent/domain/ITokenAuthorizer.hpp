#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/cdsagent/domain/CDSAMessage.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrane::cdsa::domain::auth {

// The error code of a request the content service refused for its token.
inline constexpr std::int32_t kUnauthorizedCode = -89;

// Holds the user's access token for the agent's requests and obtains it over the bus.
class ITokenAuthorizer {
public:
    using SendCallback = std::function<void(const agents::bus::Message&)>;
    using ReplayCallback = std::function<void(const agents::bus::Message&)>;

    virtual ~ITokenAuthorizer() = default;
    // Binds the authorizer to the bus and asks for a token at once.
    virtual void configure(SendCallback send, ReplayCallback replay, std::function<void()> authorized) = 0;
    virtual std::string userId() const = 0;
    // The access token: empty before configure, "INVALID" until credentials arrive.
    virtual std::string token() const = 0;
    // Whether the message was an authorisation the authorizer took: only the account side's (the desktop
    // program, source type UI, or a tool playing it), and a "getAccessToken" only as the answer to a request
    // the authorizer sent and has not seen answered. A renewal announced to everyone ("refreshSuccess" true)
    // is not taken but makes the authorizer ask for the renewed token.
    virtual bool isAuthorization(const agents::bus::Message& message) = 0;
    // Forgets the credentials when the account side says the user logged out; whether it did.
    virtual bool isLogout(const agents::bus::Message& message) = 0;
    // The service refused the request's token: keep it for a replay once new credentials arrive, or answer it
    // with kUnauthorizedCode once none will (the user signed out, or no renewal came in time). False when
    // renewals have stopped for now (see AuthTokenProvider): the caller answers with the refusal.
    virtual bool onUnauthorized(const CDSAMessage& request) = 0;
};

}  // namespace kestrane::cdsa::domain::auth
