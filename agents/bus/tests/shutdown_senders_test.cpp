/*
 * ShutdownSenders is driven here through judge, which rates a Shutdown message as Obeyed, Refused
 * or Held, and observe, which takes in other bus messages and hands back held commands. Built
 * without a callback, it knows the desktops given to addDesktop and refuses other senders at once.
 * Built with one, it holds a command from an unknown sender and uses the callback to ask the
 * broker for its agent list. A command that observe hands back is not yet approved: it has to go
 * through judge again, which then decides by what the answer taught.
 */
#include "kestrane/bus/ShutdownSenders.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

namespace kestrane::agents::bus {
namespace shutdown_senders_test {

const Uuid kDesktop = Uuid::generate();
const Uuid kOtherDesktop = Uuid::generate();

// The sender id travels in the header and the UUID in the payload, so a test can make the two
// disagree. The id tells apart several commands held at once.
Message shutdownFrom(std::uint32_t sender, const Uuid& uuid, const std::string& id = "s") {
    return Message{{toNumber(Channel::Commands), sender, kProtocolVersion},
                   {{"type", "Shutdown"}, {"id", id}, {"sourceUuid", uuid.toString()}, {"object", {{"reason", "r"}}}},
                   {}};
}

// Puts all entries into one "UI" group, as in [{"sourceType": "UI", "sources": [{"sourceId": 104,
// "sourceUuid": ...}]}]. With no entries the group stays but its sources are empty, which is a
// valid answer that names no desktop.
nlohmann::json desktops(const std::vector<std::pair<std::uint32_t, Uuid>>& entries) {
    nlohmann::json sources = nlohmann::json::array();
    for (const auto& [id, uuid] : entries)
        sources.push_back({{"sourceId", id}, {"sourceUuid", uuid.toString()}});
    return nlohmann::json::array({{{"sourceType", "UI"}, {"sources", sources}}});
}

// The defaults give a genuine answer: from the broker's id, on the Responses channel. It counts
// only if requestId is that of a question still open, and the forgery tests change one of these
// three at a time.
Message agentList(const std::string& requestId, nlohmann::json object, std::uint32_t from = kBrokerSourceId,
                  Channel channel = Channel::Responses) {
    return Message{{toNumber(channel), from, kProtocolVersion},
                   {{"type", "GetInitializedAgents"}, {"id", requestId}, {"object", std::move(object)}},
                   {}};
}

// A participant's check with the questions it sent to the broker.
struct Asking {
    std::vector<std::string> questions;
    // The callback holds the address of this struct, so an Asking must not be copied or moved. The
    // questions are declared first so that they exist before senders can call back and outlive it.
    ShutdownSenders senders{[this](Message request) { questions.push_back(request.payload["id"]); }};
};

TEST(ShutdownSenders, TheBrokerObeysItsRegisteredDesktopsUnderTheirUuidAndNobodyElse) {
    ShutdownSenders senders;
    ASSERT_TRUE(senders.addDesktop(104, kDesktop));
    EXPECT_EQ(senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Obeyed);
    // Neither half of the identity is enough alone: here the id is registered but the UUID
    // differs, next the UUID is right under the broker's id, and last the UUID is right under an
    // id nobody registered.
    EXPECT_EQ(senders.judge(shutdownFrom(104, kOtherDesktop)), SenderVerdict::Refused);
    EXPECT_EQ(senders.judge(shutdownFrom(kBrokerSourceId, kDesktop)), SenderVerdict::Refused);
    EXPECT_EQ(senders.judge(shutdownFrom(105, kDesktop)), SenderVerdict::Refused);
}

TEST(ShutdownSenders, AnUnknownSenderIsHeldUntilAnAnswerToAQuestionAskedAfterItCame) {
    Asking participant;
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop, "a")), SenderVerdict::Held);
    EXPECT_EQ(participant.senders.judge(shutdownFrom(107, kOtherDesktop, "b")), SenderVerdict::Held);
    ASSERT_EQ(participant.questions.size(), 1U) << "one question at a time";

    // The answer to the first question lets the first command through; the second came after that question
    // was asked, so a second question is asked for it.
    auto released = participant.senders.observe(agentList(participant.questions[0], desktops({{104, kDesktop}})));
    // One answer hands back both held commands, not just the one it settles; judging them again
    // tells them apart.
    ASSERT_EQ(released.size(), 2U);
    // The follow-up question is already out when observe returns, before the second command is
    // judged again.
    ASSERT_EQ(participant.questions.size(), 2U);
    EXPECT_EQ(participant.senders.judge(released[0]), SenderVerdict::Obeyed);
    EXPECT_EQ(participant.senders.judge(released[1]), SenderVerdict::Held);

    // Source 107 is missing from this list too, but now the question is younger than its command,
    // so the absence is final.
    released = participant.senders.observe(agentList(participant.questions[1], desktops({{104, kDesktop}})));
    ASSERT_EQ(released.size(), 1U);
    EXPECT_EQ(participant.senders.judge(released[0]), SenderVerdict::Refused) << "asked after it came, then refused";
}

// The broker cannot answer (it is gone, or its answer was lost): the command is refused in words once its time
// is over, and the lost question is asked again meanwhile.
TEST(ShutdownSenders, AHeldCommandWhoseAnswerDoesNotComeIsRefusedAfterItsTime) {
    const auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    spdlog::default_logger()->sinks().push_back(sink);
    // The refusal is visible only in the log, so the test counts the captured lines that contain a
    // text.
    const auto logged = [&](const std::string& text) {
        const auto lines = sink->last_formatted();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    std::vector<std::string> questions;
    // Longer than the second after which a lost question is repeated, but too short for another
    // repeat, so exactly two questions are expected below.
    constexpr std::chrono::milliseconds kHold{1500};
    ShutdownSenders senders([&](Message request) { questions.push_back(request.payload["id"]); }, kHold);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Held);
    ASSERT_EQ(questions.size(), 1U);
    // Neither an answer nor part of a handshake, so all it can do is give the check an occasion to
    // notice that time has passed.
    const Message unrelated{{toNumber(Channel::Events), 9, kProtocolVersion}, {{"type", "x"}}, {}};
    // Each message the participant receives lets the check look at the clock; 30 s only bound a failing run.
    while (logged("refused") == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        // The expired command is dropped inside observe and not handed back, so the result stays
        // empty even on the pass that logs the refusal.
        EXPECT_TRUE(senders.observe(unrelated).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, kHold);
    EXPECT_EQ(logged("Shutdown from source id 104 refused: the broker's answer about its sender did not come "
                     "within 1500 ms"),
              1);
    EXPECT_EQ(questions.size(), 2U) << "the question lost after a second was asked again";
    EXPECT_TRUE(senders.observe(agentList(questions.back(), desktops({{104, kDesktop}}))).empty())
        << "nothing is held any more";
    // Takes off the sink pushed at the start, which is still the last one, so that later tests do
    // not log into it.
    spdlog::default_logger()->sinks().pop_back();
}

TEST(ShutdownSenders, ACommandThatOvertookTheAnswerInFlightIsObeyedWhenItArrives) {
    Asking participant;
    // Registers the id of a question that did not go through the callback. The question is older
    // than the command, yet its answer is enough to obey, because it names the sender; only a
    // refusal needs a question asked after the command came.
    participant.senders.expectAnswer("in flight");
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Held);
    const auto released = participant.senders.observe(agentList("in flight", desktops({{104, kDesktop}})));
    ASSERT_EQ(released.size(), 1U);
    EXPECT_EQ(participant.senders.judge(released[0]), SenderVerdict::Obeyed);
}

TEST(ShutdownSenders, AsksWhenItOverhearsTheBrokerAcknowledgeADesktop) {
    Asking participant;
    // The desktop has no id of its own yet and sends as 0. The shared id "join" links this message
    // to the acknowledgement, whose object carries the assigned id 104.
    participant.senders.observe(Message{{toNumber(Channel::Init), 0, kProtocolVersion},
                                        {{"type", "InitComplete"}, {"id", "join"}, {"sourceType", "UI"}},
                                        {}});
    participant.senders.observe(Message{{toNumber(Channel::Init), 7, kProtocolVersion},
                                        {{"type", "InitAck"}, {"id", "join"}, {"object", {{"sourceId", 104}}}},
                                        {}});
    EXPECT_TRUE(participant.questions.empty()) << "not the broker's acknowledgement";
    // The same acknowledgement as before, now under the broker's id. It bears no UUID, so it only
    // prompts a question and teaches no desktop.
    participant.senders.observe(Message{{toNumber(Channel::Init), kBrokerSourceId, kProtocolVersion},
                                        {{"type", "InitAck"}, {"id", "join"}, {"object", {{"sourceId", 104}}}},
                                        {}});
    ASSERT_EQ(participant.questions.size(), 1U);
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Held) << "nothing learnt yet";
    // This also releases the command held just above; the result is ignored because the next line
    // judges a fresh command against the learnt list.
    participant.senders.observe(agentList(participant.questions[0], desktops({{104, kDesktop}})));
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Obeyed);
}

// The broker stops on the desktop's Shutdown and answers no question asked after it: a desktop that stops
// the bus right after its handshake is known from the broker's acknowledgement, when that comes under the
// UUID the broker answered under.
struct OverheardAck {
    // Becomes the suffix of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Whether a list answer has already shown the participant the broker's UUID before the
    // handshake is overheard.
    bool brokerAnsweredBefore;
    // Whether the acknowledgement carries that same UUID. This alone teaches nothing if there was
    // no earlier answer to compare it with.
    bool underTheBrokersUuid;
    SenderVerdict verdict;
};

class OverheardAcks : public testing::TestWithParam<OverheardAck> {};

TEST_P(OverheardAcks, TeachTheDesktopOnlyUnderTheUuidTheBrokerAnsweredUnder) {
    const Uuid broker = Uuid::generate();
    Asking participant;
    if (GetParam().brokerAnsweredBefore) {
        participant.senders.refresh();
        // The list names no desktop, so all the participant can learn from this answer is the UUID
        // it came under.
        auto answer = agentList(participant.questions.at(0), desktops({}));
        answer.payload["sourceUuid"] = broker.toString();
        participant.senders.observe(answer);
    }
    participant.senders.observe(Message{
        {toNumber(Channel::Init), 0, kProtocolVersion},
        {{"type", "InitComplete"}, {"id", "join"}, {"sourceType", "UI"}, {"sourceUuid", kDesktop.toString()}},
        {}});
    // In the other case the acknowledgement still comes from the broker's source id but under a
    // random UUID, which must not be enough.
    const Uuid ackUuid = GetParam().underTheBrokersUuid ? broker : Uuid::generate();
    participant.senders.observe(Message{{toNumber(Channel::Init), kBrokerSourceId, kProtocolVersion},
                                        {{"type", "InitAck"},
                                         {"id", "join"},
                                         {"sourceUuid", ackUuid.toString()},
                                         {"object", {{"sourceId", 104U}}}},
                                        {}});
    // No question asked since the handshake has been answered at this point, so the verdict rests
    // on the overheard messages alone.
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), GetParam().verdict);
    // Once 104 is learnt as kDesktop, another UUID under that id is a known mismatch and refused
    // at once. If nothing was learnt, 104 is simply unknown and the command is held like the
    // first.
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kOtherDesktop, "t")),
              GetParam().verdict == SenderVerdict::Obeyed ? SenderVerdict::Refused : SenderVerdict::Held);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverheardAcks,
                         testing::Values(OverheardAck{"FromTheBrokerThatAnswered", true, true, SenderVerdict::Obeyed},
                                         OverheardAck{"UnderAnotherUuid", true, false, SenderVerdict::Held},
                                         OverheardAck{"BeforeAnyAnswer", false, true, SenderVerdict::Held}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ForgedList {
    const char* name;
    // Gets the id of the question really open, so that a forgery can be right in everything but
    // one point. A plain function pointer takes only lambdas without captures.
    Message (*make)(const std::string& question);
};

class ForgedLists : public testing::TestWithParam<ForgedList> {};

// The forged list names the very desktop whose command is held, so accepting it would release the
// command. The genuine answer that follows names none: it must still find its question open, and
// the refusal at the end shows that 104 was not learnt from the forgery.
TEST_P(ForgedLists, TeachNothingAndReleaseNothing) {
    Asking participant;
    ASSERT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Held);
    EXPECT_TRUE(participant.senders.observe(GetParam().make(participant.questions.front())).empty());
    const auto released = participant.senders.observe(agentList(participant.questions.front(), desktops({})));
    ASSERT_EQ(released.size(), 1U) << "the forgery used up the question";
    EXPECT_EQ(participant.senders.judge(released.front()), SenderVerdict::Refused);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ForgedLists,
    testing::Values(
        ForgedList{"Unasked", [](const std::string&) { return agentList("never-asked", desktops({{104, kDesktop}})); }},
        ForgedList{"NotFromTheBroker",
                   [](const std::string& question) { return agentList(question, desktops({{104, kDesktop}}), 7); }},
        ForgedList{"OnAnotherChannel",
                   [](const std::string& question) {
                       // The question and the sender are right; only the channel is wrong.
                       return agentList(question, desktops({{104, kDesktop}}), kBrokerSourceId, Channel::Commands);
                   }}),
    [](const testing::TestParamInfo<ForgedList>& info) { return info.param.name; });

TEST(ShutdownSenders, EachAnswerReplacesTheLastSoADesktopTheBrokerNoLongerNamesIsForgotten) {
    Asking participant;
    participant.senders.expectAnswer("first");
    participant.senders.observe(agentList("first", desktops({{104, kDesktop}})));
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Obeyed);
    participant.senders.expectAnswer("second");
    participant.senders.observe(agentList("second", desktops({{108, kOtherDesktop}})));
    // Held and not refused: a sender missing from the current list is unknown again, and the
    // participant can still ask about it.
    EXPECT_EQ(participant.senders.judge(shutdownFrom(104, kDesktop)), SenderVerdict::Held);
    EXPECT_EQ(participant.senders.judge(shutdownFrom(108, kOtherDesktop)), SenderVerdict::Obeyed);
}

TEST(ShutdownSenders, TheFirstDesktopsKeepTheirPlaceWhenMoreRegisterThanItKeeps) {
    ShutdownSenders senders;
    ASSERT_TRUE(senders.addDesktop(102, kDesktop));
    // Registers kMaxDesktops + 100 further ids after 102, so the table overflows however it counts
    // the first one.
    for (std::uint32_t id = 103; id < 103 + ShutdownSenders::kMaxDesktops + 100; ++id)
        senders.addDesktop(id, Uuid::generate());
    // Would fail if a full table made room by dropping its oldest entry.
    EXPECT_EQ(senders.judge(shutdownFrom(102, kDesktop)), SenderVerdict::Obeyed);
    EXPECT_EQ(senders.judge(shutdownFrom(103 + ShutdownSenders::kMaxDesktops, kDesktop)), SenderVerdict::Refused);
}

}  // namespace shutdown_senders_test
}  // namespace kestrane::agents::bus
