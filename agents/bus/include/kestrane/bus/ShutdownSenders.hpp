#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageSource.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace kestrane::agents::bus {

// What a participant makes of a Shutdown's sender.
enum class SenderVerdict {
    Obeyed,
    Refused,
    // Not known yet: the command waits for the broker's next report of the desktops (see ShutdownSenders).
    Held,
};

// The participants whose Shutdown is obeyed: the desktops (source type UI) that registered with this run's
// broker, each known by the id the broker assigned it together with the UUID it registered under, so that a
// command replayed from an earlier run, or sent under an id its owner no longer holds, is refused. Nobody
// else may stop a participant, the broker's own id included: the broker never sends Shutdown.
//
// The broker feeds its own registrations (addDesktop). A participant learns the desktops from the broker's
// answers to its own GetInitializedAgents questions (observe), each answer replacing what the previous one
// said, and from the acknowledgements of desktops' handshakes it overhears when they come under the UUID the
// broker answered it under: the broker stops on a desktop's Shutdown, so a desktop that stops the bus right
// after its handshake leaves no broker to answer a question about it. It also asks when it overhears a
// desktop's handshake completed.
// A Shutdown from a sender the latest answer does not name is held and handed back for a second judgement
// once an answer to a question asked after it came is in: the command may overtake an answer on its way
// (they come by different sockets), and the desktop may have joined after the last answer. The bus is
// reachable by this user's processes only: the checks guard against stale and confused peers, not against
// one that copies a live desktop's identity. Thread-safe.
class ShutdownSenders {
public:
    // The desktops kept beyond this many are refused, so the first ones keep their place; a report names the
    // broker's desktops in the order they registered, and the desktop program registers first.
    static constexpr std::size_t kMaxDesktops = 1024;
    // Commands held at once (beyond it the oldest is refused); questions whose answer is awaited; desktop
    // handshakes overheard whose acknowledgement is awaited.
    static constexpr std::size_t kMaxHeldCommands = 16;
    static constexpr std::size_t kMaxOpenQuestions = 16;
    static constexpr std::size_t kMaxPendingHandshakes = 64;
    // One question at a time, a second one after it when something new came meanwhile: a burst of
    // handshakes or commands must not make the broker list its registry once each. A question unanswered
    // this long counts as lost.
    static constexpr std::chrono::milliseconds kAnswerPatience{1000};
    // A held command whose answer has not come by then (the broker gone, or its answer lost) is refused with a
    // log line when the participant next receives a message, rather than held for good; a lost question is
    // asked again then.
    static constexpr std::chrono::milliseconds kMaxHold{5000};

    // Publishes a GetInitializedAgents request (type and id set; the caller stamps its identity). Called
    // under the object's lock: it must only queue the message.
    using Ask = std::function<void(Message request)>;

    // Without a way to ask: every sender not added is refused at once (the broker).
    ShutdownSenders() = default;
    explicit ShutdownSenders(Ask ask, std::chrono::milliseconds maxHold = kMaxHold);

    // The broker: a desktop it registered. False when the table is full (the desktop is then refused).
    bool addDesktop(std::uint32_t sourceId, const Uuid& sourceUuid);

    // Asks the broker (now, or after the answer in flight): for a participant that cannot yet take the
    // broker's reports through its controller.
    void refresh();

    // A GetInitializedAgents request the participant sent by other means, whose answer teaches as well.
    void expectAnswer(const std::string& requestId);

    // Every message the participant receives, as it arrives. Learns from the broker's answers to the
    // participant's own questions, and returns the held commands that answer lets through to be judged
    // again (the caller hands them to its Shutdown handling as if they had just arrived).
    std::vector<Message> observe(const Message& message);

    // The judgement of a Shutdown command's sender.
    SenderVerdict judge(const Message& shutdown);

private:
    using Clock = std::chrono::steady_clock;
    struct Desktop {
        std::uint32_t sourceId = 0;
        Uuid sourceUuid;
    };
    struct Question {
        std::string requestId;
        std::uint64_t number = 0;
        Clock::time_point asked;
    };
    struct HeldCommand {
        Message command;
        std::uint64_t questionsAskedBefore = 0;
        Clock::time_point since;
    };

    bool addDesktopLocked(std::uint32_t sourceId, const Uuid& sourceUuid);
    void noteHandshake(const Message& message);
    void learnAcknowledgedDesktop(const Message& ack, const Uuid& desktopUuid);
    std::optional<std::uint64_t> answeredQuestion(const Message& message);
    std::vector<Message> learn(const Message& answer, std::uint64_t question);
    void hold(const Message& shutdown, std::uint64_t questionsAskedBefore);
    // Refuses the held commands past their time and asks again when the question for them was lost.
    void expireHeld(Clock::time_point now);
    bool answerAwaited(Clock::time_point now) const;
    // Asks now, or after the question in flight is answered.
    void wantFreshAnswer();
    void askLocked();
    void openQuestion(const std::string& requestId);
    static std::string commandKey(const Message& shutdown);

    Ask ask_;
    std::chrono::milliseconds maxHold_{kMaxHold};
    std::mutex mutex_;
    std::vector<Desktop> desktops_;
    std::deque<Question> openQuestions_;
    std::uint64_t questionsAsked_ = 0;
    bool askAfterAnswer_ = false;
    struct PendingHandshake {
        std::string requestId;
        Uuid desktopUuid;
    };
    std::deque<PendingHandshake> pendingHandshakes_;  // desktops' InitComplete requests
    Uuid brokerUuid_;  // nil until the broker has answered a question
    std::deque<HeldCommand> held_;
    struct Released {
        bool answeredAfterItCame = false;
        std::uint64_t questionsAskedBefore = 0;
    };
    // Held commands handed back to be judged again.
    std::map<std::string, Released> judgedAgain_;
};

}  // namespace kestrane::agents::bus
