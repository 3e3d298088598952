#pragma once

#include "kestrane/bus/IMessagesControllerImpl.hpp"
#include "kestrane/bus/MessagesControllerConfig.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane::agents::bus {

class Reactor;

// A participant's dispatcher: completes the broker handshake (InitComplete every initCompleteDelay
// until the matching InitAck), then hands every queued message, in arrival order, to the handler
// registered for its (channel, "type") and publishes the handler's reply through the reactor. The
// controller thread wakes as soon as a message arrives, and at least every tick period.
class MessagesControllerImpl : public IMessagesControllerImpl {
public:
    MessagesControllerImpl(Reactor& reactor, MessagesControllerConfig config);

    // Any thread. Queues the message unless the controller is stopping, the message comes from a
    // participant of the controller's own source type, has no "type", or arrives before the handshake
    // (InitAck on Init excepted), or has no handler. A message beyond maxQueuedMessages is dropped; the
    // controller logs how many were, and how many had no handler, at most once a second.
    void onMessage(Message message) override;

    // Any thread. False (and the handler destroyed) for a null handler or a key already taken.
    bool registerHandler(std::unique_ptr<MessageHandlerBase> handler) override;

    // Blocks on the calling thread until scheduleStop(): dispatches what arrives, and ticks at least
    // every tick period for the handshake's own timers.
    void runLoop() override;
    void scheduleStop() override;

    bool isInitialized() const { return initialized_.load(); }
    // Any thread. Whether a handler is registered for the key.
    bool handles(const MessageKey& key);
    // The identity the controller stamps on what it sends, with the assigned id once known.
    MessageSource source() const;

private:
    using Clock = std::chrono::steady_clock;

    void tick();
    void sendInitCompleteWhenDue(Clock::time_point now);
    void requestInitializedAgentsWhenDue(Clock::time_point now);
    void dispatchQueued();
    void dispatch(const Message& message);
    void reportDropped(Clock::time_point now);
    void publish(Message message);
    Message makeRequest(Channel channel, std::string_view type);

    std::optional<Message> acceptInitAck(const Message& message);
    std::optional<Message> acceptInitializedAgents(const Message& message);

    Reactor& reactor_;
    const MessagesControllerConfig config_;
    std::atomic<std::uint32_t> sourceId_{0};
    std::atomic<bool> initialized_{false};
    std::atomic<bool> stopping_{false};

    struct UnhandledMessage {
        MessageKey key;
        std::string sourceType;
    };

    // Guards incoming_, handledKeys_ and the counts; queueChanged_ wakes the controller thread.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Message> incoming_;
    std::set<MessageKey> handledKeys_;
    std::size_t dropped_ = 0;
    std::size_t unhandled_ = 0;
    UnhandledMessage lastUnhandled_;

    std::mutex handlersMutex_;
    std::map<MessageKey, std::unique_ptr<MessageHandlerBase>> handlers_;

    // Touched on the controller thread only.
    std::vector<std::string> initCompleteIds_;
    std::vector<std::string> agentsRequestIds_;
    std::optional<Clock::time_point> lastInitComplete_;
    std::optional<Clock::time_point> handshakeCompleted_;
    std::optional<Clock::time_point> lastAgentsRequest_;
    std::set<Uuid> reportedAgents_;
    std::deque<Message> dispatching_;
    std::size_t droppedUnreported_ = 0;
    std::size_t unhandledUnreported_ = 0;
    UnhandledMessage lastUnhandledReported_;
    std::optional<Clock::time_point> lastDropReport_;
};

}  // namespace kestrane::agents::bus
