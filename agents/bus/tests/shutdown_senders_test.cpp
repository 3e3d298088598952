#include "kestrane/bus/ShutdownSenders.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::agents::bus {
namespace {

Message initComplete(const std::string& requestId, const std::string& sourceType) {
    return Message{{toNumber(Channel::Init), 0, kProtocolVersion},
                   {{"type", "InitComplete"}, {"id", requestId}, {"sourceType", sourceType}},
                   {}};
}

Message initAck(const std::string& requestId, nlohmann::json assignedId, std::uint32_t from = kBrokerSourceId) {
    return Message{{toNumber(Channel::Init), from, kProtocolVersion},
                   {{"type", "InitAck"}, {"id", requestId}, {"object", {{"sourceId", std::move(assignedId)}}}},
                   {}};
}

TEST(ShutdownSenders, AcceptsTheBrokerAndOnlyParticipantsSeenJoiningAsTheDesktop) {
    ShutdownSenders senders;
    senders.observe(initComplete("desktop", "UI"));
    senders.observe(initComplete("other", "DemoAgent"));
    senders.observe(initAck("other", 11u));
    senders.observe(initAck("desktop", 12u));
    senders.observe(initAck("never-asked", 13u));

    EXPECT_TRUE(senders.accepts(kBrokerSourceId));
    EXPECT_TRUE(senders.accepts(12));
    EXPECT_FALSE(senders.accepts(11));
    EXPECT_FALSE(senders.accepts(13));
    EXPECT_FALSE(senders.accepts(0));
}

struct ForgedAck {
    const char* name;
    Message ack;
};

class ForgedHandshakes : public testing::TestWithParam<ForgedAck> {};

TEST_P(ForgedHandshakes, TeachNothing) {
    ShutdownSenders senders;
    senders.observe(initComplete("desktop", "UI"));
    senders.observe(GetParam().ack);
    EXPECT_FALSE(senders.accepts(12));
    senders.observe(initAck("desktop", 12u));
    EXPECT_TRUE(senders.accepts(12)) << "the refused acknowledgement used up the desktop's handshake";
}

INSTANTIATE_TEST_SUITE_P(
    Acks, ForgedHandshakes,
    testing::Values(ForgedAck{"NotFromTheBroker", initAck("desktop", 12u, 7)},
                    ForgedAck{"IdAsText", initAck("desktop", "12")},
                    ForgedAck{"IdTooLarge", initAck("desktop", 1ULL << 32)},
                    ForgedAck{"OnAnotherChannel",
                              Message{{toNumber(Channel::Commands), kBrokerSourceId, kProtocolVersion},
                                      {{"type", "InitAck"}, {"id", "desktop"}, {"object", {{"sourceId", 12u}}}},
                                      {}}}),
    [](const testing::TestParamInfo<ForgedAck>& info) { return info.param.name; });

TEST(ShutdownSenders, ForgetsTheOldestHandshakesAndDesktopsBeyondItsBounds) {
    ShutdownSenders senders;
    for (std::size_t i = 0; i <= ShutdownSenders::kMaxPendingHandshakes; ++i)
        senders.observe(initComplete(std::to_string(i), "UI"));
    senders.observe(initAck("0", 5u));
    senders.observe(initAck("1", 6u));
    EXPECT_FALSE(senders.accepts(5));
    EXPECT_TRUE(senders.accepts(6));

    for (std::uint32_t id = 100; id < 100 + ShutdownSenders::kMaxDesktopIds; ++id)
        senders.addDesktop(id);
    EXPECT_FALSE(senders.accepts(6));
    EXPECT_TRUE(senders.accepts(100));
    EXPECT_TRUE(senders.accepts(kBrokerSourceId));
}

}  // namespace
}  // namespace kestrane::agents::bus
