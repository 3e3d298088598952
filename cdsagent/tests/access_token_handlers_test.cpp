// The account side's token messages: handed to the token authorizer, never answered, and the first
// accepted login of the process empties the resources cache once.
#include "RepositoryStubs.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/handlers/AccessTokenMessageHandlers.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace kestrane::cdsa::domain::messages::handlers {
namespace access_token_handlers_test {

namespace bus = agents::bus;

// Counts the messages handed to it and reports each as sent, so a handler that did answer would
// meet no failure and show up in the count alone.
class SilentBus final : public datasources::IBusDatasource {
public:
    void setOnErrorCallback(std::function<void(const std::exception&)>) override {}
    void setOnDestroyCallback(std::function<void()>) override {}
    bool sendRequest(const CDSAMessage&) override {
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
    std::string token() const override { return {}; }
    bool isLogout(const bus::Message&) override { return false; }
    // Tests for the presence of the two keys, not their values. A message without an object falls
    // back to an empty one and is refused.
    bool isAuthorization(const bus::Message& message) override {
        const auto object = message.payload.value("object", nlohmann::json::object());
        return object.contains("userId") && object.contains("authorization");
    }
    bool onUnauthorized(const CDSAMessage&) override { return true; }
};

// The first login empties the cache through cleanCache; reset is the agent's own wipe.
class CountingResources final : public testing::ResourceRepositoryStub {
public:
    // Overrides the stub's throwing version. Counting the two calls separately lets the test tell
    // which one a login caused.
    void cleanCache() override { ++cleanings; }
    void reset() override { ++resets; }
    std::atomic<int> cleanings{0};
    std::atomic<int> resets{0};
};

// Builds a message on the Responses channel, the one both handlers name in their keys. The id is
// fresh on each call, so two doLogin messages with equal credentials still differ in id.
bus::Message tokenMessage(const char* type, nlohmann::json object) {
    nlohmann::json payload{{"type", type},
                           {"id", bus::Uuid::generate().toString()},
                           {"sourceType", "AccountsAgent"},
                           {"sourceVersion", "1.0.0"},
                           {"sourceUuid", bus::Uuid::generate().toString()},
                           {"object", std::move(object)}};
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 120, 1}, payload, {}};
}

const nlohmann::json kCredentials{{"userId", "user-1"}, {"authorization", "secret-token"}};
// Lacks userId, so AcceptingAuthorizer refuses it.
const nlohmann::json kTokenOnly{{"authorization", "secret-token"}};

TEST(AccessTokenHandlers, FirstAcceptedLoginEmptiesTheResourcesCacheOnceAndNothingIsAnswered) {
    auto busFake = std::make_unique<SilentBus>();
    auto resourcesFake = std::make_unique<CountingResources>();
    // The registry takes ownership below, so plain pointers are kept for reading the counters.
    // They are valid until the registry entries are cleared at the end.
    auto* sent = busFake.get();
    auto* resources = resourcesFake.get();
    registry::installExecutor(std::make_unique<TaskExecutor>(1));
    registry::installBusDatasource(std::move(busFake));
    registry::installTokenAuthorizer(std::make_unique<AcceptingAuthorizer>());
    registry::installResourceRepository(std::move(resourcesFake));

    // Every line the handlers write, to check that the token is never among them.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    // Kept so that the default logger can be put back before the captured lines are examined.
    const auto previous = spdlog::default_logger();
    auto capture = std::make_shared<spdlog::logger>("capture", sink);
    capture->set_level(spdlog::level::trace);
    spdlog::set_default_logger(capture);

    GetAccessTokenMessageHandler token;
    DoLoginMessageHandler login;
    EXPECT_EQ(token.key(), (bus::MessageKey{bus::toNumber(bus::Channel::Responses), "getAccessToken"}));
    EXPECT_EQ(login.key(), (bus::MessageKey{bus::toNumber(bus::Channel::Responses), "doLogin"}));

    // Accepted credentials in a getAccessToken message do not clean the cache; that takes a
    // doLogin.
    EXPECT_FALSE(token.handle(tokenMessage("getAccessToken", kCredentials)).has_value());
    EXPECT_EQ(resources->cleanings.load(), 0);
    // A refused login must neither clean the cache nor use up the one cleaning, which the next
    // login still triggers.
    EXPECT_FALSE(login.handle(tokenMessage("doLogin", kTokenOnly)).has_value());
    EXPECT_EQ(resources->cleanings.load(), 0);
    // The counter is read as soon as handle returns, so the cleaning has to be finished by then.
    EXPECT_FALSE(login.handle(tokenMessage("doLogin", kCredentials)).has_value());
    EXPECT_EQ(resources->cleanings.load(), 1);
    // A second accepted login leaves the count at 1.
    login.handle(tokenMessage("doLogin", kCredentials));
    EXPECT_EQ(resources->cleanings.load(), 1);
    // Zero resets show that the login went through cleanCache, and zero sends that no handler
    // answered through the datasource either, besides returning no message.
    EXPECT_EQ(resources->resets.load(), 0);
    EXPECT_EQ(sent->sent.load(), 0);

    spdlog::set_default_logger(previous);
    const auto lines = sink->last_formatted();
    // Finding the refusal text also proves that the capture worked; with an empty buffer the token
    // check below would pass without testing anything.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("NOT a token authorization") != std::string::npos;
    }));
    // Both sets of credentials hold this text, so the check covers refused messages as well as
    // accepted ones.
    for (const auto& line : lines)
        EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;

    // The registry outlives the test, so the fakes are removed to keep them from later tests. The
    // EXPECT checks above do not end the test on failure, so this still runs after one fails.
    registry::installResourceRepository(nullptr);
    registry::installBusDatasource(nullptr);
    registry::installExecutor(nullptr);
    registry::installTokenAuthorizer(nullptr);
}

}  // namespace access_token_handlers_test
}  // namespace kestrane::cdsa::domain::messages::handlers
