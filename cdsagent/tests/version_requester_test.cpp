// How the agent learns the audio engine version before it joins the bus, and the timer that repeats
// the question.
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"
#include "kestrane/cdsagent/bus/NimbelVersionRequester.hpp"
#include "kestrane/cdsagent/util/SeparateThreadTimer.hpp"

#include "ThrownText.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrane::cdsa {
namespace {

namespace bus = agents::bus;
using data::datasources::NimbelVersionRequester;
using namespace std::chrono_literals;

bus::Message versionReply(const char* sourceType, nlohmann::json object)
{
    nlohmann::json payload{{"type", "GetNimbelVersion"}, {"id", bus::Uuid::generate().toString()}, {"sourceType", sourceType},
                           {"sourceVersion", "1.0.0"}, {"sourceUuid", bus::Uuid::generate().toString()}};
    if (!object.is_null()) payload["object"] = std::move(object);
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 103, 1}, payload, {}};
}

class VersionRequests : public ::testing::Test {
protected:
    NimbelVersionRequester requester{[this](const bus::SemanticVersion& version) {
                                          const std::lock_guard lock(mutex);
                                          versions.push_back(version);
                                      },
                                      [this] { ++requests; }};
    std::mutex mutex;
    std::vector<bus::SemanticVersion> versions;
    std::atomic<int> requests{0};

    std::size_t receivedCount()
    {
        const std::lock_guard lock(mutex);
        return versions.size();
    }
};

TEST_F(VersionRequests, AskAtOnceAndAgainUntilTheAudioAgentAnswers)
{
    requester.requestPeriodically(20ms);
    EXPECT_GE(requests.load(), 1);
    ASSERT_TRUE(kestrane::testing::eventually([&] { return requests.load() >= 3; }));

    requester.processMessage(versionReply("UI", {{"version", "3.6.1"}}));
    requester.processMessage(versionReply("AudioAgent", {{"version", 3}}));
    requester.processMessage(versionReply("AudioAgent", nullptr));
    requester.processMessage(versionReply("AudioAgent", {{"version", "3.6"}}));
    EXPECT_FALSE(requester.isVersionReceived());
    const int before = requests.load();
    ASSERT_TRUE(kestrane::testing::eventually([&] { return requests.load() > before; })) << "a refused reply stopped the requests";

    requester.processMessage(versionReply("AudioAgent", {{"version", "3.6.1"}}));
    requester.processMessage(versionReply("AudioAgent", {{"version", "3.7.0"}}));
    EXPECT_TRUE(requester.isVersionReceived());
    ASSERT_EQ(receivedCount(), 1U);
    EXPECT_EQ(versions[0].toString(), "3.6.1");
    const int atAnswer = requests.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(requests.load(), atAnswer + 1);
}

TEST(CurrentSdkVersion, DefaultUntilSetThenTheAnswer)
{
    EXPECT_EQ(getCurrentSdkVersion().toString(), "3.5.0");
    setCurrentSdkVersion(*bus::SemanticVersion::parse("3.6.1"));
    EXPECT_EQ(getCurrentSdkVersion().toString(), "3.6.1");
}

TEST(SeparateThreadTimer, RefusalsNameTheirCause)
{
    EXPECT_EQ(cdsa::testing::thrownText([] { util::SeparateThreadTimer({}, 10ms, false); }), "SeparateThreadTimer failed to schedule. Timeout callback was not set.");
    EXPECT_EQ(cdsa::testing::thrownText([] { util::SeparateThreadTimer([] {}, 0ms, false); }), "SeparateThreadTimer failed to schedule. Timeout value was not set.");
    util::SeparateThreadTimer timer([] {}, 10s, false);
    EXPECT_EQ(cdsa::testing::thrownText([&] { timer.cancel(); }), "SeparateThreadTimer failed to cancel. It was not scheduled.");
    timer.schedule();
    EXPECT_EQ(cdsa::testing::thrownText([&] { timer.schedule(); }), "SeparateThreadTimer failed to schedule. It is already scheduled.");
    timer.cancel();
    EXPECT_EQ(cdsa::testing::thrownText([&] { timer.cancel(); }), "");
}

TEST(SeparateThreadTimer, OnceRepeatedlyOrCancelledBeforeItFires)
{
    std::atomic<int> once{0};
    {
        util::SeparateThreadTimer timer([&] { ++once; }, 5ms, false);
        timer.schedule();
        ASSERT_TRUE(kestrane::testing::eventually([&] { return once.load() == 1; }));
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(once.load(), 1);

    std::atomic<int> repeated{0};
    util::SeparateThreadTimer repeating([&] { ++repeated; }, 2ms, true);
    repeating.schedule();
    EXPECT_TRUE(kestrane::testing::eventually([&] { return repeated.load() >= 3; }));

    std::atomic<int> never{0};
    {
        util::SeparateThreadTimer timer([&] { ++never; }, 10s, true);
        timer.schedule();
        timer.cancel();
    }
    EXPECT_EQ(never.load(), 0);
}

} // namespace
} // namespace kestrane::cdsa
