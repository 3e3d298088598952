#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/WorkerThread.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::tools {

// Writes the envelope's "rawDataInfo" for the message's raw data parts, as the bus requires.
void declareRawData(agents::bus::Message& message);

// A bus participant, of type UI unless told otherwise, that sends commands and waits for their replies;
// it also keeps the events it sees and answers what its handlers take. Joins the bus (broker handshake)
// on construction.
class BusClient {
public:
    struct Addresses {
        std::string subscribe;  // the broker's XPUB side
        std::string publish;    // the broker's XSUB side
    };

    // Throws std::runtime_error when the broker does not answer the handshake in time.
    explicit BusClient(Addresses addresses, std::chrono::milliseconds joinTimeout = std::chrono::seconds(10),
                       agents::bus::SourceType type = agents::bus::SourceType::UI);
    ~BusClient();

    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // A command on Commands with a fresh id; the raw parts travel with it. Returns the message id.
    std::string send(const std::string& type, const nlohmann::json& object,
                     std::vector<agents::bus::RawDataPart> rawData = {});
    // The reply (Responses, same id), or nothing after the time-out.
    std::optional<agents::bus::Message> waitForReply(const std::string& id, std::chrono::milliseconds timeout);
    std::optional<agents::bus::Message> request(const std::string& type, const nlohmann::json& object,
                                                std::vector<agents::bus::RawDataPart> rawData = {},
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every event (Events channel) seen so far of that type, in arrival order.
    std::vector<agents::bus::Message> events(const std::string& type) const;
    // Waits until at least count events of that type have arrived; returns them.
    std::vector<agents::bus::Message> waitForEvents(const std::string& type, std::size_t count,
                                                    std::chrono::milliseconds timeout);
    // Publishes any message as it is, stamped with the client's identity.
    void publish(agents::bus::Message message);
    // False when a handler of the same key is there already.
    bool registerHandler(std::unique_ptr<agents::bus::MessageHandlerBase> handler);

private:
    void receive(agents::bus::Message message);
    // The predicate runs under the client's lock.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    std::vector<agents::bus::Message> eventsLocked(const std::string& type) const;

    std::unique_ptr<agents::bus::Reactor> reactor_;
    std::unique_ptr<agents::bus::MessagesControllerImpl> controller_;
    std::unique_ptr<agents::bus::WorkerThread> reactorThread_;
    std::unique_ptr<agents::bus::WorkerThread> controllerThread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<agents::bus::Message> received_;
};

}  // namespace kestrane::tools
