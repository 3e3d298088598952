#include "kestrane/bus/ShutdownSenders.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/ReportedParticipants.hpp"
#include "kestrane/bus/SourceType.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace kestrane::agents::bus {

ShutdownSenders::ShutdownSenders(Ask ask, std::chrono::milliseconds maxHold) : ask_(std::move(ask)), maxHold_(maxHold) {}

bool ShutdownSenders::addDesktop(std::uint32_t sourceId, const Uuid& sourceUuid) {
    std::lock_guard lock(mutex_);
    return addDesktopLocked(sourceId, sourceUuid);
}

bool ShutdownSenders::addDesktopLocked(std::uint32_t sourceId, const Uuid& sourceUuid) {
    if (sourceId == 0 || sourceUuid.isNil() || desktops_.size() >= kMaxDesktops)
        return false;
    desktops_.push_back(Desktop{sourceId, sourceUuid});
    return true;
}

void ShutdownSenders::refresh() {
    std::lock_guard lock(mutex_);
    if (ask_)
        wantFreshAnswer();
}

void ShutdownSenders::expectAnswer(const std::string& requestId) {
    std::lock_guard lock(mutex_);
    openQuestion(requestId);
}

void ShutdownSenders::openQuestion(const std::string& requestId) {
    if (openQuestions_.size() == kMaxOpenQuestions)
        openQuestions_.pop_front();
    openQuestions_.push_back(Question{requestId, ++questionsAsked_, Clock::now()});
}

std::vector<Message> ShutdownSenders::observe(const Message& message) {
    std::lock_guard lock(mutex_);
    if (!ask_)
        return {};
    expireHeld(Clock::now());
    if (message.header.channel == toNumber(Channel::Init)) {
        noteHandshake(message);
        return {};
    }
    const auto question = answeredQuestion(message);
    return question ? learn(message, *question) : std::vector<Message>{};
}

// A desktop that completed its handshake is in the broker's registry: the answer to a question asked now
// names it. A forged acknowledgement only costs a question.
void ShutdownSenders::noteHandshake(const Message& message) {
    const std::string type = textMember(message.payload, names::kType);
    const std::string requestId = textMember(message.payload, names::kId);
    if (type == names::kInitComplete && message.header.sourceId == 0 &&
        textMember(message.payload, names::kSourceType) == sourceTypeName(SourceType::UI)) {
        if (pendingHandshakes_.size() == kMaxPendingHandshakes)
            pendingHandshakes_.pop_front();
        pendingHandshakes_.push_back(
            PendingHandshake{requestId, Uuid::fromText(textMember(message.payload, names::kSourceUuid))});
    } else if (type == names::kInitAck && message.header.sourceId == kBrokerSourceId) {
        const auto pending = std::find_if(pendingHandshakes_.begin(), pendingHandshakes_.end(),
                                          [&](const PendingHandshake& handshake) { return handshake.requestId == requestId; });
        if (pending == pendingHandshakes_.end())
            return;
        const Uuid desktopUuid = pending->desktopUuid;
        pendingHandshakes_.erase(pending);
        learnAcknowledgedDesktop(message, desktopUuid);
        wantFreshAnswer();
    }
}

// Only under the UUID of the broker that answers this participant: an acknowledgement from anyone else, or
// from an earlier run's broker, teaches nothing.
void ShutdownSenders::learnAcknowledgedDesktop(const Message& ack, const Uuid& desktopUuid) {
    if (brokerUuid_.isNil() || Uuid::fromText(textMember(ack.payload, names::kSourceUuid)) != brokerUuid_)
        return;
    const nlohmann::json& object = ack.payload.value(names::kObject, nlohmann::json{});
    const auto assigned = object.is_object() ? object.find(names::kSourceId) : object.end();
    if (assigned == object.end() || !assigned->is_number_unsigned() || assigned->get<std::uint64_t>() > UINT32_MAX)
        return;
    addDesktopLocked(assigned->get<std::uint32_t>(), desktopUuid);
}

std::optional<std::uint64_t> ShutdownSenders::answeredQuestion(const Message& message) {
    if (message.header.channel != toNumber(Channel::Responses) || message.header.sourceId != kBrokerSourceId ||
        textMember(message.payload, names::kType) != names::kGetInitializedAgents)
        return std::nullopt;
    const std::string requestId = textMember(message.payload, names::kId);
    const auto question = std::find_if(openQuestions_.begin(), openQuestions_.end(),
                                       [&](const Question& open) { return open.requestId == requestId; });
    if (question == openQuestions_.end())
        return std::nullopt;
    const std::uint64_t number = question->number;
    openQuestions_.erase(question);
    return number;
}

std::vector<Message> ShutdownSenders::learn(const Message& answer, std::uint64_t question) {
    brokerUuid_ = Uuid::fromText(textMember(answer.payload, names::kSourceUuid));
    desktops_.clear();
    std::size_t refused = 0;
    for (const MessageSource& participant : reportedParticipants(answer.payload)) {
        if (participant.sourceType == SourceType::UI && !addDesktopLocked(participant.sourceId, participant.sourceUuid))
            ++refused;
    }
    if (refused > 0) {
        spdlog::warn("The broker reports {} desktops more than the {} this participant keeps: their Shutdown is "
                     "refused",
                     refused, kMaxDesktops);
    }
    if (std::exchange(askAfterAnswer_, false))
        askLocked();
    std::vector<Message> released;
    judgedAgain_.clear();
    for (HeldCommand& held : held_) {
        judgedAgain_[commandKey(held.command)] =
            Released{question > held.questionsAskedBefore, held.questionsAskedBefore};
        released.push_back(std::move(held.command));
    }
    held_.clear();
    return released;
}

SenderVerdict ShutdownSenders::judge(const Message& shutdown) {
    const std::uint32_t sender = shutdown.header.sourceId;
    const Uuid senderUuid = Uuid::fromText(textMember(shutdown.payload, names::kSourceUuid));
    std::lock_guard lock(mutex_);
    const auto desktop = std::find_if(desktops_.begin(), desktops_.end(),
                                      [&](const Desktop& known) { return known.sourceId == sender; });
    if (desktop != desktops_.end())
        return desktop->sourceUuid == senderUuid ? SenderVerdict::Obeyed : SenderVerdict::Refused;
    if (!ask_ || sender == 0)
        return SenderVerdict::Refused;
    std::uint64_t questionsAskedBefore = questionsAsked_;
    const auto judged = judgedAgain_.find(commandKey(shutdown));
    if (judged != judgedAgain_.end()) {
        const Released released = judged->second;
        judgedAgain_.erase(judged);
        if (released.answeredAfterItCame)
            return SenderVerdict::Refused;
        questionsAskedBefore = released.questionsAskedBefore;
    }
    hold(shutdown, questionsAskedBefore);
    return SenderVerdict::Held;
}

void ShutdownSenders::hold(const Message& shutdown, std::uint64_t questionsAskedBefore) {
    if (held_.size() == kMaxHeldCommands) {
        spdlog::warn("Shutdown from source id {} refused: more than {} commands wait for the broker's answer",
                     held_.front().command.header.sourceId, kMaxHeldCommands);
        held_.pop_front();
    }
    held_.push_back(HeldCommand{shutdown, questionsAskedBefore, Clock::now()});
    wantFreshAnswer();
}

void ShutdownSenders::expireHeld(Clock::time_point now) {
    while (!held_.empty() && now - held_.front().since >= maxHold_) {
        spdlog::warn("Shutdown from source id {} refused: the broker's answer about its sender did not come within {} ms",
                     held_.front().command.header.sourceId, maxHold_.count());
        held_.pop_front();
    }
    if (!held_.empty() && !answerAwaited(now)) {
        askAfterAnswer_ = false;
        askLocked();
    }
}

bool ShutdownSenders::answerAwaited(Clock::time_point now) const {
    return std::any_of(openQuestions_.begin(), openQuestions_.end(),
                       [&](const Question& open) { return now - open.asked < kAnswerPatience; });
}

void ShutdownSenders::wantFreshAnswer() {
    if (answerAwaited(Clock::now())) {
        askAfterAnswer_ = true;
        return;
    }
    askLocked();
}

void ShutdownSenders::askLocked() {
    Message request;
    request.header = {toNumber(Channel::Commands), 0, kProtocolVersion};
    request.payload[names::kType] = names::kGetInitializedAgents;
    request.payload[names::kId] = Uuid::generate().toString();
    openQuestion(request.payload[names::kId].get<std::string>());
    ask_(std::move(request));
}

std::string ShutdownSenders::commandKey(const Message& shutdown) {
    return std::to_string(shutdown.header.sourceId) + '/' + textMember(shutdown.payload, names::kId);
}

}  // namespace kestrane::agents::bus
