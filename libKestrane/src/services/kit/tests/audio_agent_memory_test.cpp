#include "kestrane/services/kit/AudioAgentMemory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::audio_agent_memory_test {

namespace bus = agents::bus;

constexpr std::uint32_t kAgentId = 7;

bus::Message on(bus::Channel channel, std::uint32_t sourceId, nlohmann::json payload) {
    return {{bus::toNumber(channel), sourceId, bus::kProtocolVersion}, std::move(payload), {}};
}

// An audio agent's handshake as the desktop hears it, up to the agent's first own message after it.
std::vector<bus::Message> agentJoins(AudioAgentMemory& memory) {
    memory.observe(on(bus::Channel::Init, 0, {{"type", "InitComplete"}, {"sourceType", "AudioAgent"}, {"id", "h1"}}));
    memory.observe(on(bus::Channel::Init, bus::kBrokerSourceId,
                      {{"type", "InitAck"}, {"id", "h1"}, {"object", {{"sourceId", kAgentId}}}}));
    auto again = memory.observe(on(bus::Channel::Commands, kAgentId, {{"type", "GetInitializedAgents"}}));
    EXPECT_TRUE(again.has_value()) << "the handshake was not seen through";
    return again.value_or(std::vector<bus::Message>{});
}

std::vector<std::string> typesOf(const std::vector<bus::Message>& messages) {
    std::vector<std::string> types;
    for (const auto& message : messages)
        types.push_back(message.payload.value("type", ""));
    return types;
}

// A restarted agent is muted before its voice can be heard again: the switches take effect at once, the
// voice only once it has loaded.
TEST(AudioAgentMemory, ARejoiningAgentGetsItsSwitchesBeforeItsVoice) {
    AudioAgentMemory memory;
    memory.observe(on(bus::Channel::Commands, 3, {{"type", "selectVoice"}, {"id", "c1"}, {"object", {{"id", "higher"}}}}));
    memory.observe(on(bus::Channel::Events, kAgentId,
                      {{"type", "MuteMicStateChanged"}, {"sourceType", "AudioAgent"}, {"object", {{"enabled", true}}}}));

    const auto again = agentJoins(memory);
    ASSERT_EQ(typesOf(again), (std::vector<std::string>{"EnableMuteMic", "selectVoice"}));
    EXPECT_EQ(again[0].payload["object"]["enabled"], true);
    EXPECT_FALSE(again[1].payload.contains("id")) << "the remembered command's id was answered already";
}

TEST(AudioAgentMemory, AStateToldByAnotherSourceIsNotRemembered) {
    AudioAgentMemory memory;
    memory.observe(on(bus::Channel::Events, 3,
                      {{"type", "MuteMicStateChanged"}, {"sourceType", "UI"}, {"object", {{"enabled", true}}}}));
    EXPECT_TRUE(agentJoins(memory).empty());
}

}  // namespace kestrane::audio_agent_memory_test
