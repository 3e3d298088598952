#include "kestrane/bus/MessagesControllerImpl.hpp"

#include "DelegatingMessageHandler.hpp"
#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/ReportedParticipants.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace kestrane::agents::bus {

MessagesControllerImpl::MessagesControllerImpl(Reactor& reactor, MessagesControllerConfig config)
    : reactor_(reactor), config_(std::move(config)), sourceId_(config_.source.sourceId) {
    registerHandler(
        std::make_unique<DelegatingMessageHandler>(MessageKey{toNumber(Channel::Init), std::string(names::kInitAck)},
                                                   [this](const Message& message) { return acceptInitAck(message); }));
    if (config_.agentInitializedCallback) {
        registerHandler(std::make_unique<DelegatingMessageHandler>(
            MessageKey{toNumber(Channel::Responses), std::string(names::kGetInitializedAgents)},
            [this](const Message& message) { return acceptInitializedAgents(message); }));
    }
}

MessageSource MessagesControllerImpl::source() const {
    MessageSource source = config_.source;
    source.sourceId = sourceId_.load();
    return source;
}

void MessagesControllerImpl::onMessage(Message message) {
    if (stopping_.load() || !hasTextMember(message.payload, names::kType))
        return;
    if (textMember(message.payload, names::kSourceType) == sourceTypeName(config_.source.sourceType))
        return;
    if (!initialized_.load()) {
        const bool isInitAck = message.header.channel == toNumber(Channel::Init) &&
                               textMember(message.payload, names::kType) == names::kInitAck;
        if (!isInitAck)
            return;
    }
    bool wasEmpty = false;
    {
        std::lock_guard lock(queueMutex_);
        // A message no handler takes never waits in the queue: a flood of them must not crowd out the
        // requests behind it.
        MessageKey key{message.header.channel, textMember(message.payload, names::kType)};
        if (!handledKeys_.contains(key)) {
            ++unhandled_;
            lastUnhandled_ = {std::move(key), textMember(message.payload, names::kSourceType)};
            return;
        }
        if (incoming_.size() >= config_.maxQueuedMessages) {
            ++dropped_;
            return;
        }
        wasEmpty = incoming_.empty();
        incoming_.push_back(std::move(message));
    }
    // A non-empty queue has already woken the controller, which takes all of it at once.
    if (wasEmpty)
        queueChanged_.notify_one();
}

bool MessagesControllerImpl::handles(const MessageKey& key) {
    std::lock_guard lock(queueMutex_);
    return handledKeys_.contains(key);
}

bool MessagesControllerImpl::registerHandler(std::unique_ptr<MessageHandlerBase> handler) {
    if (!handler) {
        spdlog::warn("Can't register a null handler!");
        return false;
    }
    MessageKey key = handler->key();
    {
        std::lock_guard lock(handlersMutex_);
        if (!handlers_.try_emplace(key, std::move(handler)).second)
            return false;
    }
    std::lock_guard lock(queueMutex_);
    handledKeys_.insert(std::move(key));
    return true;
}

void MessagesControllerImpl::runLoop() {
    while (!stopping_.load()) {
        try {
            tick();
        } catch (const std::exception& exception) {
            spdlog::error("Messages controller tick failed: {}", exception.what());
        }
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait_for(lock, config_.tickPeriod, [this] { return stopping_.load() || !incoming_.empty(); });
    }
}

void MessagesControllerImpl::scheduleStop() {
    if (stopping_.exchange(true)) {
        spdlog::warn("Can't stop controller - it is already scheduled for stop!");
        return;
    }
    std::lock_guard lock(queueMutex_);
    queueChanged_.notify_all();
}

void MessagesControllerImpl::tick() {
    const auto now = Clock::now();
    if (!initialized_.load()) {
        sendInitCompleteWhenDue(now);
    } else if (config_.agentInitializedCallback) {
        requestInitializedAgentsWhenDue(now);
    }
    reportDropped(now);
    dispatchQueued();
}

void MessagesControllerImpl::sendInitCompleteWhenDue(Clock::time_point now) {
    if (lastInitComplete_ && now - *lastInitComplete_ < config_.initCompleteDelay)
        return;
    lastInitComplete_ = now;
    Message request = makeRequest(Channel::Init, names::kInitComplete);
    initCompleteIds_.push_back(request.payload[names::kId].get<std::string>());
    publish(std::move(request));
}

void MessagesControllerImpl::requestInitializedAgentsWhenDue(Clock::time_point now) {
    if (now - *handshakeCompleted_ > config_.getInitializedAgentsTimeout)
        return;
    if (lastAgentsRequest_ && now - *lastAgentsRequest_ < config_.initCompleteDelay)
        return;
    lastAgentsRequest_ = now;
    Message request = makeRequest(Channel::Commands, names::kGetInitializedAgents);
    const std::string& id = request.payload[names::kId].get_ref<const std::string&>();
    agentsRequestIds_.push_back(id);
    if (config_.agentListRequested)
        config_.agentListRequested(id);
    publish(std::move(request));
}

void MessagesControllerImpl::reportDropped(Clock::time_point now) {
    {
        std::lock_guard lock(queueMutex_);
        droppedUnreported_ += std::exchange(dropped_, 0);
        unhandledUnreported_ += std::exchange(unhandled_, 0);
        if (unhandledUnreported_ > 0)
            lastUnhandledReported_ = lastUnhandled_;
    }
    if (droppedUnreported_ == 0 && unhandledUnreported_ == 0)
        return;
    if (lastDropReport_ && now - *lastDropReport_ < std::chrono::seconds(1))
        return;
    lastDropReport_ = now;
    if (droppedUnreported_ > 0) {
        spdlog::error("Dropped {} bus messages: more than {} were waiting to be handled", droppedUnreported_,
                      config_.maxQueuedMessages);
    }
    if (unhandledUnreported_ > 0) {
        const UnhandledMessage& last = lastUnhandledReported_;
        // Every participant hears every message of its channels; one it has no handler for is another's.
        spdlog::debug("Can't find a handler for message, channel={0}, sourceType={2}, messageType={1}{3}",
                     channelName(last.key.channel), last.key.type, last.sourceType,
                     unhandledUnreported_ == 1 ? std::string()
                                               : fmt::format(" (and {} more since)", unhandledUnreported_ - 1));
    }
    droppedUnreported_ = 0;
    unhandledUnreported_ = 0;
}

void MessagesControllerImpl::dispatchQueued() {
    {
        std::lock_guard lock(queueMutex_);
        dispatching_.swap(incoming_);
    }
    while (!dispatching_.empty() && !stopping_.load()) {
        const Message message = std::move(dispatching_.front());
        dispatching_.pop_front();
        try {
            dispatch(message);
        } catch (const std::exception& exception) {
            spdlog::error("Messages controller dispatch failed: {}", exception.what());
        }
    }
    dispatching_.clear();
}

void MessagesControllerImpl::dispatch(const Message& message) {
    const std::string type = textMember(message.payload, names::kType);
    std::lock_guard lock(handlersMutex_);
    const auto handler = handlers_.find(MessageKey{message.header.channel, type});
    if (handler == handlers_.end())
        return;  // queued only with a handler, which is never taken away
    if (auto reply = handler->second->handle(message)) {
        publish(std::move(*reply));
    }
}

void MessagesControllerImpl::publish(Message message) {
    const MessageSource self = source();
    message.header.sourceId = self.sourceId;
    message.payload[names::kSourceUuid] = self.sourceUuid.toString();
    message.payload[names::kSourceType] = sourceTypeName(self.sourceType);
    message.payload[names::kSourceVersion] = self.sourceVersion.toString();
    reactor_.send(std::move(message));
}

Message MessagesControllerImpl::makeRequest(Channel channel, std::string_view type) {
    Message request;
    request.header.channel = toNumber(channel);
    request.payload[names::kType] = type;
    request.payload[names::kId] = config_.messageIdGenerator().toString();
    return request;
}

std::optional<Message> MessagesControllerImpl::acceptInitAck(const Message& message) {
    const std::string id = textMember(message.payload, names::kId);
    if (initialized_.load() || message.header.sourceId != kBrokerSourceId ||
        std::find(initCompleteIds_.begin(), initCompleteIds_.end(), id) == initCompleteIds_.end()) {
        return std::nullopt;  // an InitAck for another participant, or not the broker's
    }
    const nlohmann::json& object = message.payload.value(names::kObject, nlohmann::json{});
    const auto assigned = object.is_object() ? object.find(names::kSourceId) : object.end();
    if (!object.is_object() || assigned == object.end() || !assigned->is_number_unsigned() ||
        assigned->get<std::uint64_t>() > UINT32_MAX) {
        spdlog::error("InitAck without a valid \"sourceId\": {}", message.payload.dump());
        return std::nullopt;
    }
    const auto sourceId = assigned->get<std::uint32_t>();
    sourceId_.store(sourceId);
    initCompleteIds_.clear();
    handshakeCompleted_ = Clock::now();
    initialized_.store(true);
    spdlog::info("Handshake with the broker completed, sourceId={}", sourceId);
    if (config_.handshakeCallback) {
        config_.handshakeCallback(sourceId);
    }
    return std::nullopt;
}

std::optional<Message> MessagesControllerImpl::acceptInitializedAgents(const Message& message) {
    // Only the broker's answer to one of our own questions says who is on the bus.
    if (message.header.sourceId != kBrokerSourceId ||
        std::find(agentsRequestIds_.begin(), agentsRequestIds_.end(), textMember(message.payload, names::kId)) ==
            agentsRequestIds_.end())
        return std::nullopt;
    for (const MessageSource& agent : reportedParticipants(message.payload)) {
        if (agent.sourceUuid == config_.source.sourceUuid || !reportedAgents_.insert(agent.sourceUuid).second)
            continue;
        config_.agentInitializedCallback(agent);
    }
    return std::nullopt;
}

}  // namespace kestrane::agents::bus
