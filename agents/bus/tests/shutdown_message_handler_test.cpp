#include "kestrane/bus/ShutdownMessageHandler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrane::agents::bus {
namespace shutdown_message_handler_test {

// The id the handler under test goes by; the cases address it, another id, or none.
constexpr std::uint32_t kOwnId = 103;

// The sender's id goes into the message header, while object becomes the command's body, where
// "sourceId" names the addressee instead. An empty expected means that the callback must not run.
struct ShutdownCase {
    const char* name;
    std::uint32_t senderId;
    nlohmann::json object;
    std::optional<ShutdownReason> expected;
};

class ShutdownHandling : public testing::TestWithParam<ShutdownCase> {};

TEST_P(ShutdownHandling, CallsBackOnlyForValidCommandsAddressedHere) {
    std::optional<ShutdownReason> received;
    // Built without a sender check, so the handler's own rules alone decide.
    ShutdownMessageHandler handler([&](ShutdownReason reason) { received = std::move(reason); }, kOwnId);
    Message message{{toNumber(Channel::Commands), GetParam().senderId, 1}, {{"type", "Shutdown"}}, {}};
    // A null object leaves the key out altogether, so NoObject tests a command without a body.
    if (!GetParam().object.is_null())
        message.payload["object"] = GetParam().object;

    // handle() returns nullopt in both outcomes, so only the callback shows whether the command
    // was obeyed.
    EXPECT_EQ(handler.handle(message), std::nullopt);
    EXPECT_EQ(received, GetParam().expected);
}

// The first two cases expect the reason together with 5, the id of the sender from the header. An
// address given as the text "103" does not match the number 103, and it does not count as
// unaddressed either. Sender 0 is refused although its command is otherwise the same as the first
// one.
INSTANTIATE_TEST_SUITE_P(
    Commands, ShutdownHandling,
    testing::Values(
        ShutdownCase{"Unaddressed", 5, {{"reason", "Application finished"}}, ShutdownReason{"Application finished", 5}},
        ShutdownCase{"AddressedHere", 5, {{"reason", "restart"}, {"sourceId", kOwnId}}, ShutdownReason{"restart", 5}},
        ShutdownCase{"AddressedElsewhere", 5, {{"reason", "restart"}, {"sourceId", 102}}, std::nullopt},
        ShutdownCase{"AddressedWithText", 5, {{"reason", "restart"}, {"sourceId", "103"}}, std::nullopt},
        ShutdownCase{"FromUninitialisedSender", 0, {{"reason", "Application finished"}}, std::nullopt},
        ShutdownCase{"EmptyReason", 5, {{"reason", ""}}, std::nullopt},
        ShutdownCase{"ReasonNotText", 5, {{"reason", 1}}, std::nullopt},
        ShutdownCase{"NoReason", 5, {{"sourceId", kOwnId}}, std::nullopt},
        ShutdownCase{"NoObject", 5, nullptr, std::nullopt},
        ShutdownCase{"ObjectIsText", 5, "Application finished", std::nullopt}),
    [](const testing::TestParamInfo<ShutdownCase>& info) { return info.param.name; });

TEST(ShutdownMessageHandler, IgnoresSendersTheCheckRefusesOrHolds) {
    std::vector<ShutdownReason> received;
    ShutdownMessageHandler handler([&](ShutdownReason reason) { received.push_back(std::move(reason)); }, kOwnId,
                                   [](const Message& shutdown) {
                                       // Gives one of the three verdicts by sender: 1 and 104 are
                                       // obeyed, 102 is held and the rest are refused.
                                       switch (shutdown.header.sourceId) {
                                       case 1:
                                       case 104:
                                           return SenderVerdict::Obeyed;
                                       case 102:
                                           return SenderVerdict::Held;
                                       default:
                                           return SenderVerdict::Refused;
                                       }
                                   });
    // The obeyed senders come second and last, so a refusal or a hold must not affect the commands
    // after it. Neither of those two verdicts may run the callback, which leaves 1 and 104, in the
    // order they came.
    for (const std::uint32_t sender : {105u, 1u, 102u, 104u}) {
        handler.handle(Message{
            {toNumber(Channel::Commands), sender, 1}, {{"type", "Shutdown"}, {"object", {{"reason", "r"}}}}, {}});
    }
    EXPECT_EQ(received, (std::vector<ShutdownReason>{{"r", 1}, {"r", 104}}));
}

TEST(ShutdownMessageHandler, ReadsItsOwnIdAsEachCommandComes) {
    std::uint32_t ownId = 0;
    int received = 0;
    // The own id is passed as a function that reads the variable by reference, so a later change
    // of ownId reaches the handler.
    ShutdownMessageHandler handler([&](ShutdownReason) { ++received; }, [&] { return ownId; },
                                   [](const Message&) { return SenderVerdict::Obeyed; });
    const Message addressed{{toNumber(Channel::Commands), 5, 1},
                            {{"type", "Shutdown"}, {"object", {{"reason", "r"}, {"sourceId", kOwnId}}}},
                            {}};
    // The own id is still 0 while the command names 103, so this call is ignored. The same message
    // passes once the id is 103, which makes one callback in total; an id read only at
    // construction would give none.
    handler.handle(addressed);
    ownId = kOwnId;
    handler.handle(addressed);
    EXPECT_EQ(received, 1);
}

TEST(ShutdownMessageHandler, AnswersShutdownOnCommands) {
    // key() does not involve the callback, so an empty one will do here.
    const ShutdownMessageHandler handler(nullptr, 1);
    EXPECT_EQ(handler.key(), (MessageKey{toNumber(Channel::Commands), "Shutdown"}));
}

}  // namespace shutdown_message_handler_test
}  // namespace kestrane::agents::bus
