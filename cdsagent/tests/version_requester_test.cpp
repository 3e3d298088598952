// How the agent learns the audio engine version before it joins the bus.
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"
#include "kestrane/cdsagent/bus/NimbelVersionRequester.hpp"

#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrane::cdsa {
namespace version_requester_test {

namespace bus = agents::bus;
using data::datasources::NimbelVersionRequester;
using namespace std::chrono_literals;

bus::Message versionReply(const char* sourceType, nlohmann::json object) {
    nlohmann::json payload{{"type", "GetNimbelVersion"},
                           {"id", bus::Uuid::generate().toString()},
                           {"sourceType", sourceType},
                           {"sourceVersion", "1.0.0"},
                           {"sourceUuid", bus::Uuid::generate().toString()}};
    if (!object.is_null())
        payload["object"] = std::move(object);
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

    std::size_t receivedCount() {
        const std::lock_guard lock(mutex);
        return versions.size();
    }
};

TEST_F(VersionRequests, AskAtOnceAndAgainUntilTheAudioAgentAnswers) {
    requester.requestPeriodically(20ms);
    EXPECT_GE(requests.load(), 1);
    ASSERT_TRUE(kestrane::testing::eventually([&] { return requests.load() >= 3; }));

    requester.processMessage(versionReply("UI", {{"version", "3.6.1"}}));
    requester.processMessage(versionReply("AudioAgent", {{"version", 3}}));
    requester.processMessage(versionReply("AudioAgent", nullptr));
    requester.processMessage(versionReply("AudioAgent", {{"version", "3.6"}}));
    EXPECT_FALSE(requester.isVersionReceived());
    const int before = requests.load();
    ASSERT_TRUE(kestrane::testing::eventually([&] { return requests.load() > before; }))
        << "a refused reply stopped the requests";

    requester.processMessage(versionReply("AudioAgent", {{"version", "3.6.1"}}));
    requester.processMessage(versionReply("AudioAgent", {{"version", "3.7.0"}}));
    EXPECT_TRUE(requester.isVersionReceived());
    ASSERT_EQ(receivedCount(), 1U);
    EXPECT_EQ(versions[0].toString(), "3.6.1");
    const int atAnswer = requests.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(requests.load(), atAnswer + 1);
}

TEST(CurrentSdkVersion, DefaultUntilSetThenTheAnswer) {
    EXPECT_EQ(getCurrentSdkVersion().toString(), "3.5.0");
    setCurrentSdkVersion(*bus::SemanticVersion::parse("3.6.1"));
    EXPECT_EQ(getCurrentSdkVersion().toString(), "3.6.1");
}

}  // namespace version_requester_test
}  // namespace kestrane::cdsa
