#pragma once

#include "kestrane/bus/Message.hpp"

#include <functional>
#include <string>

namespace kestrane::agents::auth {

// Keeps the signed-in user's id and access token for one program and asks for new ones over the bus.
class IAuthTokenProvider {
public:
    virtual ~IAuthTokenProvider() = default;

    // True when the message was an authorisation message the provider took (see AuthTokenProvider).
    virtual bool handleAuthMessage(const bus::Message& message) = 0;
    virtual std::string userId() const = 0;
    virtual std::string authorization() const = 0;
    virtual void setOnAuthorized(std::function<void()> callback) = 0;
    // Receives each pending JSON request once new credentials have been stored.
    virtual void setReplayCallback(std::function<void(const nlohmann::json&)> callback) = 0;
    // Receives each pending bus message once new credentials have been stored.
    virtual void setReplayCallback2(std::function<void(const bus::Message&)> callback) = 0;
    virtual void requestAccessToken() = 0;
    // A request failed for lack of authorisation: keep it for replay and tell the bus. False when the
    // provider gave up on renewing the token for now: the caller answers the request with its refusal.
    virtual bool onUnauthorized(const nlohmann::json& request) = 0;
    // The same notice without a request to keep.
    virtual void onUnauthorized() = 0;
};

}  // namespace kestrane::agents::auth
