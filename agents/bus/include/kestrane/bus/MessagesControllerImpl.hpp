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
// until the matching InitAck), then hands one queued message per tick to the handler registered for
// its (channel, "type") and publishes the handler's reply through the reactor.
class MessagesControllerImpl : public IMessagesControllerImpl {
public:
    MessagesControllerImpl(Reactor& reactor, MessagesControllerConfig config);

    // Any thread. Queues the message unless the controller is stopping, the message comes from a
    // participant of the controller's own source type, has no "type", or arrives before the handshake
    // (InitAck on Init excepted).
    void onMessage(Message message) override;

    // Any thread. False (and the handler destroyed) for a null handler or a key already taken.
    bool registerHandler(std::unique_ptr<MessageHandlerBase> handler) override;

    // Blocks on the calling thread until scheduleStop(), ticking every tick period.
    void runLoop() override;
    void scheduleStop() override;

    bool isInitialized() const { return initialized_.load(); }
    // The identity the controller stamps on what it sends, with the assigned id once known.
    MessageSource source() const;

private:
    using Clock = std::chrono::steady_clock;

    void tick();
    void sendInitCompleteWhenDue(Clock::time_point now);
    void requestInitializedAgentsWhenDue(Clock::time_point now);
    void dispatchNext();
    void publish(Message message);
    Message makeRequest(Channel channel, std::string_view type);

    std::optional<Message> acceptInitAck(const Message& message);
    std::optional<Message> acceptInitializedAgents(const Message& message);

    Reactor& reactor_;
    const MessagesControllerConfig config_;
    std::atomic<std::uint32_t> sourceId_{0};
    std::atomic<bool> initialized_{false};
    std::atomic<bool> stopping_{false};

    std::mutex queueMutex_;
    std::deque<Message> incoming_;

    std::mutex handlersMutex_;
    std::map<MessageKey, std::unique_ptr<MessageHandlerBase>> handlers_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;

    // Touched on the controller thread only.
    std::vector<std::string> initCompleteIds_;
    std::optional<Clock::time_point> lastInitComplete_;
    std::optional<Clock::time_point> handshakeCompleted_;
    std::optional<Clock::time_point> lastAgentsRequest_;
    std::set<Uuid> reportedAgents_;
};

} // namespace kestrane::agents::bus
