/*
 * Drives a ContentProvider through the life of its requests: they are held until the content agent
 * has answered with its assets folder, then go out as downloads, and end by a reply, a
 * cancellation or the time-out. The fixture's tests call the provider's reply handlers directly
 * and pass chosen instants to expireOverdue, so a 30-second time-out is checked without waiting.
 * The last test uses a real broker instead, because it checks which messages go out and when.
 */
#include "kestrane/audioagent/service/ContentProvider.hpp"

#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/bus/Reactor.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent {
namespace content_provider_test {

namespace bus = agents::bus;
using namespace std::chrono_literals;

// The id is freshly generated and belongs to no question the provider sent, so these tests rely on
// the provider taking the folder from the reply whatever its id.
bus::Message assetsFolderReply(const std::string& folder) {
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 9, 1},
                        {{"id", bus::Uuid::generate().toString()},
                         {"type", "GetAssetsFolderPath"},
                         {"object", {{"assetsFolderPath", folder}}}},
                        {}};
}

// The provider's requests go to a bus nobody listens on; its replies are handed in directly.
class ContentProviderTest : public ::testing::Test {
protected:
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    // The reactor, the sender and the provider are each built from a member declared above them,
    // so this order of declaration must stay.
    bus::Reactor reactor{
        bus::ReactorConfig{[](bus::Message) {}, nullptr, addresses.publish, addresses.subscribe, 10ms}};
    MessageSender sender{reactor, [] { return bus::MessageSource{}; }};
    ContentProvider provider{sender, "key", 30s};
    std::vector<Result<AgentMessage>> results;

    // Keeps the outcomes in the order they arrive, so the size of results also shows whether a
    // request was answered more than once.
    ContentProvider::Completion record() {
        return [this](Result<AgentMessage> result) { results.push_back(std::move(result)); };
    }
    // The content agent joins and answers: requests go out from here on.
    void contentAgentAnswers() {
        // Both calls are needed: joining alone leaves the requests held, and only the folder reply
        // lets them out.
        provider.onContentAgentReady();
        provider.onAssetsFolderReply(assetsFolderReply("/content"));
    }
};

TEST_F(ContentProviderTest, ARequestBeforeTheContentAgentWaitsForItWithinTheTimeOut) {
    // Taken before the requests are made, so their 30-second limits end at or just after started +
    // 30s. The sweep at 29s is then too early for them and the one at 31s is past them.
    const auto started = ContentProvider::Clock::now();
    const auto early = provider.getResourceAsync("voice", record());
    const auto late = provider.getResourceAsync("sound", record());
    ASSERT_TRUE(early && late);
    provider.expireOverdue(started + 29s);
    EXPECT_TRUE(results.empty());
    contentAgentAnswers();
    EXPECT_TRUE(provider.cancelRequest(*late));  // still pending, now as a download
    provider.expireOverdue(started + 31s);
    ASSERT_EQ(results.size(), 1u);
    // A request that was released as a download times out with TimedOut, not with the "not yet
    // initialized" error that a request still held gets.
    EXPECT_EQ(results[0].error().code, static_cast<std::int32_t>(ErrorCode::TimedOut));
}

// Whether it never came or came and never answered.
TEST_F(ContentProviderTest, ARequestWhoseContentAgentNeverAnsweredIsAnsweredThatItIsNotInitialized) {
    for (const bool joined : {false, true}) {
        // One provider and one list serve both rounds, so without this the second round would
        // count the first one's answer as well.
        results.clear();
        const auto started = ContentProvider::Clock::now();
        ASSERT_TRUE(provider.getResourceAsync("voice", record()));
        if (joined)
            provider.onContentAgentReady();
        provider.expireOverdue(started + 31s);
        ASSERT_EQ(results.size(), 1u) << joined;
        EXPECT_EQ(results[0].error(),
                  (Error{ErrorCode::DeviceOrStreamFailure, "Can't get resource:voice - CDSA is not yet initialized!"}))
            << joined;
    }
}

// The reply finds its request by the id in the payload. The content agent's own code and
// description move into the text, here 5 and "nope" as "[5,nope]", while the code reported is the
// same ContentAgentError whatever number it sent.
TEST_F(ContentProviderTest, AnswersAContentAgentErrorWithCode26) {
    contentAgentAnswers();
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
    contentAgentAnswers();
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
    // A second sweep well past the limit would add a second result if the answered request were
    // still kept.
    provider.expireOverdue(started + 60s);
    EXPECT_EQ(results.size(), 1u);
}

TEST(ContentProviderAssetsFolder, TheQuestionIsAskedAgainUntilTheContentAgentAnswers) {
    const auto addresses = bustest::BusAddresses::onFreePorts();
    bus::Reactor reactor{
        bus::ReactorConfig{[](bus::Message) {}, nullptr, addresses.publish, addresses.subscribe, 10ms}};
    MessageSender sender{reactor, [] { return bus::MessageSource{}; }};
    std::vector<std::string> folders;
    ContentProvider provider{sender, "key", 30s, [&folders](const std::string& folder) { folders.push_back(folder); }};
    const auto held = provider.getResourceAsync("voice", [](Result<AgentMessage>) {});
    ASSERT_TRUE(held);
    // Announced before anyone listens: the first question is lost.
    provider.onContentAgentReady();

    bustest::BrokerThread broker(addresses);
    bustest::BusProbe content(addresses);
    // Nothing else touches the provider while this waits, so calling expireOverdue in the loop is
    // what gets the lost question asked again. The probe may miss early ones too, hence the
    // repeated tries.
    ASSERT_TRUE(bustest::eventually([&] {
        provider.expireOverdue();
        return !content.received.ofType("GetAssetsFolderPath").empty();
    }));
    EXPECT_TRUE(content.received.ofType("DownloadResources").empty()) << "sent before the content agent answered";

    provider.onAssetsFolderReply(assetsFolderReply("/content"));
    EXPECT_EQ(folders, std::vector<std::string>{"/content"});
    // Everything sent before a request's own message has arrived once that message has.
    const auto arrives = [&](const bus::Uuid& id) {
        // Looks for the id that getResourceAsync returned, which tells one request from another of
        // the same type.
        return bustest::eventually([&] {
            return !content.received
                        .matching([&](const bus::Message& m) { return m.payload.value("id", "") == id.toString(); })
                        .empty();
        });
    };
    const auto requestArrives = [&](const std::string& resource) {
        const auto id = provider.getResourceAsync(resource, [](Result<AgentMessage>) {});
        return id && arrives(*id);
    };
    EXPECT_TRUE(arrives(*held)) << "the request that waited was not sent once the content agent answered";
    ASSERT_TRUE(requestArrives("sound"));
    // Counted only once "sound" has arrived, so that repeated questions sent earlier are already
    // in. A question sent along with "other sound" would then raise the count before that request
    // is seen.
    const auto asked = content.received.ofType("GetAssetsFolderPath").size();
    ASSERT_TRUE(requestArrives("other sound"));
    EXPECT_EQ(content.received.ofType("GetAssetsFolderPath").size(), asked);
}

}  // namespace content_provider_test
}  // namespace kestrane::audioagent
