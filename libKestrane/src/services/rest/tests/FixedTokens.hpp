#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/json/Json.hpp"

#include <string>

namespace kestrane::resttest {

// The signed-in user as the bus service's provider holds it; counts the refusals it is told of.
class FixedTokens final : public agents::auth::IAuthTokenProvider {
public:
    bool handleAuthMessage(const agents::bus::Message&) override { return false; }
    std::string userId() const override { return user; }
    std::string authorization() const override { return token; }
    void setOnAuthorized(std::function<void()>) override {}
    void setReplayCallback(std::function<void(const nlohmann::json&)>) override {}
    void setReplayCallback2(std::function<void(const agents::bus::Message&)>) override {}
    void requestAccessToken() override {}
    bool onUnauthorized(const nlohmann::json&) override {
        ++refusals;
        return true;
    }
    void onUnauthorized() override { ++refusals; }

    std::string user = "user-1";
    std::string token = "Bearer per-test-token";
    int refusals = 0;
};

}  // namespace kestrane::resttest
