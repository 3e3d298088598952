#include "kestrane/audioagent/service/ContentProvider.hpp"

#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/bus/Reactor.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent {
namespace content_provider_test {

namespace bus = agents::bus;
using namespace std::chrono_literals;

// The provider's requests go to a bus nobody listens on; its replies are handed in directly.
class ContentProviderTest : public ::testing::Test {
protected:
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bus::Reactor reactor{
        bus::ReactorConfig{[](bus::Message) {}, nullptr, addresses.publish, addresses.subscribe, 10ms}};
    MessageSender sender{reactor, [] { return bus::MessageSource{}; }};
    ContentProvider provider{sender, "key", 30s};
    std::vector<Result<AgentMessage>> results;

    ContentProvider::Completion record() {
        return [this](Result<AgentMessage> result) { results.push_back(std::move(result)); };
    }
};

TEST_F(ContentProviderTest, ARequestBeforeTheContentAgentWaitsForItWithinTheTimeOut) {
    const auto started = ContentProvider::Clock::now();
    const auto early = provider.getResourceAsync("voice", record());
    const auto late = provider.getResourceAsync("sound", record());
    ASSERT_TRUE(early && late);
    provider.expireOverdue(started + 29s);
    EXPECT_TRUE(results.empty());
    provider.onContentAgentReady();
    EXPECT_TRUE(provider.cancelRequest(*late));  // still pending, now as a download
    provider.expireOverdue(started + 31s);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error().code, static_cast<std::int32_t>(ErrorCode::TimedOut));
}

TEST_F(ContentProviderTest, ARequestWhoseContentAgentNeverCameIsAnsweredThatItIsNotInitialized) {
    const auto started = ContentProvider::Clock::now();
    ASSERT_TRUE(provider.getResourceAsync("voice", record()));
    provider.expireOverdue(started + 31s);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(),
              (Error{ErrorCode::DeviceOrStreamFailure, "Can't get resource:voice - CDSA is not yet initialized!"}));
}

TEST_F(ContentProviderTest, AnswersAContentAgentErrorWithCode26) {
    provider.onContentAgentReady();
    const auto id = provider.getResourceAsync("voice", record());
    ASSERT_TRUE(id);
    provider.onDownloadResourcesReply(bus::Message{
        {bus::toNumber(bus::Channel::Responses), 9, 1},
        {{"id", id->toString()}, {"type", "DownloadResources"}, {"error", {{"code", 5}, {"description", "nope"}}}},
        {}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), (Error{ErrorCode::ContentAgentError, "[5,nope]"}));
    EXPECT_FALSE(provider.cancelRequest(*id));  // answered requests are gone
}

TEST_F(ContentProviderTest, AnswersOverdueRequestsOnceAndForgetsThem) {
    provider.onContentAgentReady();
    const auto started = ContentProvider::Clock::now();
    const auto overdue = provider.getResourceAsync("sound", record());
    const auto cancelled = provider.getResourceAsync("voice", record());
    ASSERT_TRUE(overdue && cancelled);
    EXPECT_TRUE(provider.cancelRequest(*cancelled));

    provider.expireOverdue(started + 29s);
    EXPECT_TRUE(results.empty());
    provider.expireOverdue(started + 31s);
    ASSERT_EQ(results.size(), 1u);  // the cancelled request is never answered
    EXPECT_EQ(results[0].error().code, static_cast<std::int32_t>(ErrorCode::TimedOut));
    provider.expireOverdue(started + 60s);
    EXPECT_EQ(results.size(), 1u);
}

TEST(ContentProviderAssetsFolder, EachRequestAsksAgainUntilTheFolderIsKnown) {
    const auto addresses = bustest::BusAddresses::onFreePorts();
    bus::Reactor reactor{
        bus::ReactorConfig{[](bus::Message) {}, nullptr, addresses.publish, addresses.subscribe, 10ms}};
    MessageSender sender{reactor, [] { return bus::MessageSource{}; }};
    std::vector<std::string> folders;
    ContentProvider provider{sender, "key", 30s, [&folders](const std::string& folder) { folders.push_back(folder); }};
    // Announced before anyone listens: the first question is lost.
    provider.onContentAgentReady();

    bustest::BrokerThread broker(addresses);
    bustest::BusProbe content(addresses);
    ASSERT_TRUE(bustest::eventually([&] {
        provider.getResourceAsync("voice", [](Result<AgentMessage>) {});
        return !content.received.ofType("GetAssetsFolderPath").empty();
    }));

    provider.onAssetsFolderReply(bus::Message{{bus::toNumber(bus::Channel::Responses), 9, 1},
                                              {{"id", bus::Uuid::generate().toString()},
                                               {"type", "GetAssetsFolderPath"},
                                               {"object", {{"assetsFolderPath", "/content"}}}},
                                              {}});
    EXPECT_EQ(folders, std::vector<std::string>{"/content"});
    // Everything sent before a request's own message has arrived once that message has.
    const auto requestArrives = [&](const std::string& resource) {
        const auto id = provider.getResourceAsync(resource, [](Result<AgentMessage>) {});
        return id && bustest::eventually([&] {
                   return !content.received
                               .matching(
                                   [&](const bus::Message& m) { return m.payload.value("id", "") == id->toString(); })
                               .empty();
               });
    };
    ASSERT_TRUE(requestArrives("sound"));
    const auto asked = content.received.ofType("GetAssetsFolderPath").size();
    ASSERT_TRUE(requestArrives("other sound"));
    EXPECT_EQ(content.received.ofType("GetAssetsFolderPath").size(), asked);
}

}  // namespace content_provider_test
}  // namespace kestrane::audioagent
