#include "kestrane/bus/AuthTokenProvider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace kestrane::agents::auth {
namespace auth_token_provider_test {

using bus::Channel;
using bus::Message;

Message busMessage(Channel channel, const std::string& type, nlohmann::json object = nullptr) {
    Message message{{bus::toNumber(channel), 102, 1}, {{"type", type}}, {}};
    if (!object.is_null())
        message.payload["object"] = std::move(object);
    return message;
}

Message credentials(const std::string& type, const std::string& userId, const std::string& token) {
    return busMessage(Channel::Responses, type, {{"userId", userId}, {"authorization", token}});
}

class AuthTokenProviderTest : public testing::Test {
protected:
    AuthTokenProviderTest()
        : provider(std::make_shared<spdlog::logger>("auth", std::make_shared<spdlog::sinks::null_sink_mt>()),
                   "7b1d3e2a-0000-4000-8000-000000000001",
                   [this](const Message& message) {
                       const std::lock_guard lock(sentMutex);
                       sent.push_back(message);
                   }) {
        provider.setOnAuthorized([this] { ++authorizedCalls; });
        provider.setReplayCallback([this](const nlohmann::json& request) { replayedRequests.push_back(request); });
        provider.setReplayCallback2([this](const Message& message) { replayedMessages.push_back(message); });
        provider.setRefusalCallback([this](const nlohmann::json& request) { refusedRequests.push_back(request); });
    }

    // Whether `count` messages were sent within 30 s, which only bounds a failing run.
    bool awaitSent(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard lock(sentMutex);
                if (sent.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Delayed reports come from a thread of the provider's.
    std::mutex sentMutex;
    std::vector<Message> sent;
    int authorizedCalls = 0;
    std::vector<nlohmann::json> replayedRequests;
    std::vector<Message> replayedMessages;
    std::vector<nlohmann::json> refusedRequests;
    AuthTokenProvider provider;
};

TEST_F(AuthTokenProviderTest, StartsWithoutCredentials) {
    EXPECT_EQ(provider.userId(), "");
    EXPECT_EQ(provider.authorization(), "INVALID");
}

TEST_F(AuthTokenProviderTest, CredentialReplyStoresThemAndReplaysBothQueuesOnce) {
    provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}, {"id", "r1"}});
    const Message queuedCommand = busMessage(Channel::Commands, "DownloadResources");
    EXPECT_TRUE(provider.handleAuthMessage(queuedCommand));

    for (const char* type : {"doLogin", "getAccessToken", "doLogout"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(provider.handleAuthMessage(credentials(type, std::string("user-") + type, "Bearer abc")));
        EXPECT_EQ(provider.userId(), std::string("user-") + type);
        EXPECT_EQ(provider.authorization(), "Bearer abc");
    }
    EXPECT_EQ(authorizedCalls, 3);
    ASSERT_EQ(replayedRequests.size(), 1u);
    EXPECT_EQ(replayedRequests[0]["type"], "GetAllResources");
    ASSERT_EQ(replayedMessages.size(), 1u);
    EXPECT_EQ(replayedMessages[0], queuedCommand);
}

TEST_F(AuthTokenProviderTest, TokenReplyWithoutCredentialsClearsTheMarkOnly) {
    provider.onUnauthorized();
    EXPECT_TRUE(
        provider.handleAuthMessage(busMessage(Channel::Responses, "getAccessToken", {{"refreshSuccess", false}})));
    EXPECT_TRUE(
        provider.handleAuthMessage(busMessage(Channel::Responses, "doLogin", {{"userId", 5}, {"authorization", "t"}})));
    EXPECT_EQ(authorizedCalls, 0);
    EXPECT_EQ(provider.authorization(), "INVALID");
    // Still no token, so a command is kept; with a token and no mark it would not be.
    EXPECT_TRUE(provider.handleAuthMessage(busMessage(Channel::Commands, "GetAllResources")));
    provider.handleAuthMessage(credentials("doLogin", "u", "t"));
    EXPECT_FALSE(provider.handleAuthMessage(busMessage(Channel::Commands, "GetAllResources")));
}

TEST_F(AuthTokenProviderTest, RefusedMessages) {
    const std::vector<Message> refused{
        Message{{bus::toNumber(Channel::Responses), 1, 1}, nullptr, {}},
        Message{{bus::toNumber(Channel::Responses), 1, 1}, nlohmann::json::object(), {}},
        Message{{bus::toNumber(Channel::Responses), 1, 1}, nlohmann::json::array(), {}},
        busMessage(Channel::Responses, "doLogout"),
        busMessage(Channel::Responses, "playSound"),
        busMessage(Channel::Events, "doLogin", {{"userId", "u"}, {"authorization", "t"}}),
        busMessage(Channel::Commands, "getAccessToken"),
    };
    for (const Message& message : refused) {
        EXPECT_FALSE(provider.handleAuthMessage(message)) << message.payload.dump();
    }
    EXPECT_EQ(authorizedCalls, 0);
    EXPECT_EQ(provider.authorization(), "INVALID");
}

TEST_F(AuthTokenProviderTest, LogoutCommandForgetsCredentialsAndQueues) {
    provider.handleAuthMessage(credentials("doLogin", "u", "t"));
    provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}});
    EXPECT_TRUE(provider.handleAuthMessage(busMessage(Channel::Commands, "DownloadResources")));

    EXPECT_TRUE(provider.handleAuthMessage(busMessage(Channel::Commands, "doLogout")));
    EXPECT_EQ(provider.userId(), "");
    EXPECT_EQ(provider.authorization(), "INVALID");
    // No renewal comes for a user who signed out: the kept request is handed back to be refused, once.
    EXPECT_EQ(refusedRequests, std::vector<nlohmann::json>{(nlohmann::json{{"type", "GetAllResources"}})});

    provider.handleAuthMessage(credentials("doLogin", "u2", "t2"));
    EXPECT_TRUE(replayedRequests.empty());
    EXPECT_TRUE(replayedMessages.empty());
    EXPECT_EQ(refusedRequests.size(), 1U);
}

TEST_F(AuthTokenProviderTest, QueueWithoutReplayCallbackWaitsForOne) {
    provider.setReplayCallback(nullptr);
    provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}});
    provider.handleAuthMessage(credentials("doLogin", "u", "t"));
    provider.setReplayCallback([this](const nlohmann::json& request) { replayedRequests.push_back(request); });
    provider.handleAuthMessage(credentials("getAccessToken", "u", "t2"));
    EXPECT_EQ(replayedRequests.size(), 1u);
}

TEST_F(AuthTokenProviderTest, SendsItsRequestsCompleteWithItsOwnSourceFields) {
    provider.requestAccessToken();
    provider.onUnauthorized();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header.channel, bus::toNumber(Channel::Commands));
    EXPECT_EQ(sent[0].payload["type"], "getAccessToken");
    EXPECT_EQ(sent[1].header.channel, bus::toNumber(Channel::Events));
    EXPECT_EQ(sent[1].payload["type"], "unauthorizedEvent");
    for (const Message& message : sent) {
        EXPECT_EQ(message.payload["sourceId"], "7b1d3e2a-0000-4000-8000-000000000001");
        EXPECT_EQ(message.payload["sourceType"], "auth_token_provider");
        EXPECT_EQ(message.payload["sourceVersion"], "0.0.26");
        EXPECT_TRUE(message.payload["id"].is_string());
    }
}

TEST_F(AuthTokenProviderTest, RefusalsWhileAReportWaitsAreQueuedUnderThatOneReport) {
    provider.handleAuthMessage(credentials("doLogin", "u", "old"));
    provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}, {"id", "r1"}});
    provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}, {"id", "r2"}});
    provider.onUnauthorized();
    ASSERT_EQ(sent.size(), 1u) << "one report for the one refused token";

    provider.handleAuthMessage(credentials("getAccessToken", "u", "renewed"));
    ASSERT_EQ(replayedRequests.size(), 2u);
    EXPECT_EQ(replayedRequests[0]["id"], "r1");
    EXPECT_EQ(replayedRequests[1]["id"], "r2");

    provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}, {"id", "r3"}});
    // Its report comes after a wait, from a thread of the provider's.
    ASSERT_TRUE(awaitSent(2));
    const std::lock_guard lock(sentMutex);
    ASSERT_EQ(sent.size(), 2u) << "the renewed token refused is a report of its own";
    EXPECT_EQ(sent[1].payload["type"], "unauthorizedEvent");
}

TEST_F(AuthTokenProviderTest, UnauthorizedWithoutRequestQueuesNothing) {
    provider.onUnauthorized();
    provider.handleAuthMessage(credentials("doLogin", "u", "t"));
    EXPECT_TRUE(replayedRequests.empty());
    EXPECT_TRUE(replayedMessages.empty());
}

TEST_F(AuthTokenProviderTest, CredentialsWithControlCharactersAreRefused) {
    provider.handleAuthMessage(credentials("doLogin", "u", "good"));
    for (const std::string& token : {std::string("t\r\nX-Injected: yes"), std::string("t\0u", 3), std::string("t\x7f"), std::string("t\tu")}) {
        EXPECT_FALSE(provider.handleAuthMessage(credentials("getAccessToken", "u", token))) << token;
        EXPECT_FALSE(provider.handleAuthMessage(credentials("doLogin", "u\n", "fine"))) << token;
        EXPECT_EQ(provider.authorization(), "good");
        EXPECT_EQ(provider.userId(), "u");
    }
    EXPECT_EQ(authorizedCalls, 1);
}

// A service that refuses every token: each refused token is reported (the desktop renews on the report), later
// ones after a growing wait, and the refusal after the last renewal hands the request back to fail.
TEST_F(AuthTokenProviderTest, RenewalsForRefusedTokensBackOffAndStop) {
    provider.handleAuthMessage(credentials("doLogin", "u", "t0"));
    const nlohmann::json request{{"type", "DownloadResources"}, {"id", "r1"}};
    const auto reports = [&] {
        const std::lock_guard lock(sentMutex);
        return static_cast<int>(sent.size());
    };
    std::vector<std::chrono::steady_clock::duration> waits;
    for (int token = 1; token < AuthTokenProvider::kMaxTokenRefusals; ++token) {
        const auto refused = std::chrono::steady_clock::now();
        EXPECT_TRUE(provider.onUnauthorized(request)) << token;
        ASSERT_TRUE(awaitSent(static_cast<std::size_t>(token)));
        waits.push_back(std::chrono::steady_clock::now() - refused);
        provider.handleAuthMessage(credentials("getAccessToken", "u", "t" + std::to_string(token)));
        ASSERT_EQ(replayedRequests.size(), static_cast<std::size_t>(token));
    }
    EXPECT_LT(waits[0], AuthTokenProvider::kFirstRenewalDelay);
    EXPECT_GE(waits[1], AuthTokenProvider::kFirstRenewalDelay);
    EXPECT_GE(waits[2], 2 * AuthTokenProvider::kFirstRenewalDelay);
    EXPECT_FALSE(provider.onUnauthorized(request)) << "the request fails with its refusal";
    EXPECT_FALSE(provider.onUnauthorized(nlohmann::json{{"type", "GetAllResources"}}));
    provider.onUnauthorized();
    EXPECT_EQ(reports(), AuthTokenProvider::kMaxTokenRefusals - 1) << "no renewal after the last";
    EXPECT_EQ(replayedRequests.size(), static_cast<std::size_t>(AuthTokenProvider::kMaxTokenRefusals - 1));
}

TEST_F(AuthTokenProviderTest, CallbacksMayCallBackIntoTheProvider) {
    std::string seenUser;
    provider.setOnAuthorized([&] { seenUser = provider.userId(); });
    provider.handleAuthMessage(credentials("doLogin", "u7", "t"));
    EXPECT_EQ(seenUser, "u7");
}

}  // namespace auth_token_provider_test
}  // namespace kestrane::agents::auth
