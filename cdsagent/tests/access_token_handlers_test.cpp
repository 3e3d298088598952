// The account side's token messages: handed to the token authorizer, never answered, and the first
// accepted login of the process empties the resources cache once.
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/handlers/AccessTokenMessageHandlers.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace kestrane::cdsa::domain::messages::handlers {
namespace {

namespace bus = agents::bus;

class SilentBus final : public datasources::IBusDatasource {
public:
    void setOnErrorCallback(std::function<void(const std::exception&)>) override {}
    void setOnDestroyCallback(std::function<void()>) override {}
    bool sendRequest(const CDSAMessage&) override
    {
        ++sent;
        return true;
    }
    std::atomic<int> sent{0};
};

// Accepts every message that carries both credentials.
class AcceptingAuthorizer final : public auth::ITokenAuthorizer {
public:
    void configure(SendCallback, ReplayCallback, std::function<void()>) override {}
    std::string userId() const override { return {}; }
    bool isAuthorization(const bus::Message& message) override
    {
        const auto object = message.payload.value("object", nlohmann::json::object());
        return object.contains("userId") && object.contains("authorization");
    }
    void onUnauthorized(const CDSAMessage&) override {}
};

class CountingResources final : public repositories::IResourceRepository {
public:
    void reset() override { ++resets; }
    std::atomic<int> resets{0};
};

bus::Message tokenMessage(const char* type, bool withCredentials)
{
    nlohmann::json payload{{"type", type}, {"id", bus::Uuid::generate().toString()}, {"sourceType", "AccountsAgent"}, {"sourceVersion", "1.0.0"},
                           {"sourceUuid", bus::Uuid::generate().toString()}};
    if (withCredentials) payload["object"] = {{"userId", "user-1"}, {"authorization", "secret-token"}};
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 120, 1}, payload, {}};
}

TEST(AccessTokenHandlers, FirstAcceptedLoginEmptiesTheResourcesCacheOnceAndNothingIsAnswered)
{
    auto busFake = std::make_unique<SilentBus>();
    auto resourcesFake = std::make_unique<CountingResources>();
    auto* sent = busFake.get();
    auto* resources = resourcesFake.get();
    registry::installExecutor(std::make_unique<TaskExecutor>(1));
    registry::installBusDatasource(std::move(busFake));
    registry::installTokenAuthorizer(std::make_unique<AcceptingAuthorizer>());
    registry::installResourceRepository(std::move(resourcesFake));

    GetAccessTokenMessageHandler token;
    DoLoginMessageHandler login;
    EXPECT_EQ(token.key(), (bus::MessageKey{bus::toNumber(bus::Channel::Responses), "getAccessToken"}));
    EXPECT_EQ(login.key(), (bus::MessageKey{bus::toNumber(bus::Channel::Responses), "doLogin"}));

    EXPECT_FALSE(token.handle(tokenMessage("getAccessToken", true)).has_value());
    EXPECT_EQ(resources->resets.load(), 0);
    EXPECT_FALSE(login.handle(tokenMessage("doLogin", false)).has_value());
    EXPECT_EQ(resources->resets.load(), 0);
    EXPECT_FALSE(login.handle(tokenMessage("doLogin", true)).has_value());
    EXPECT_EQ(resources->resets.load(), 1);
    login.handle(tokenMessage("doLogin", true));
    EXPECT_EQ(resources->resets.load(), 1);
    EXPECT_EQ(sent->sent.load(), 0);

    registry::installResourceRepository(nullptr);
    registry::installBusDatasource(nullptr);
    registry::installExecutor(nullptr);
    registry::installTokenAuthorizer(nullptr);
}

} // namespace
} // namespace kestrane::cdsa::domain::messages::handlers
