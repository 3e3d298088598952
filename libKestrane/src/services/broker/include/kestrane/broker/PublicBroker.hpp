#pragma once

#include "kestrane/broker/IProxyBrokerImpl.hpp"
#include "kestrane/bus/DropCount.hpp"
#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/ShutdownMessageHandler.hpp"
#include "kestrane/bus/ShutdownSenders.hpp"
#include "kestrane/bus/ThrottledErrorLog.hpp"
#include "kestrane/bus/WorkerThread.hpp"

#include <atomic>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::broker {

// The bus broker: owns the hub every participant connects to, takes part in the bus itself with
// source id 1, answers InitComplete with InitAck and a fresh source id (102 and up), reports the
// registered participants on GetInitializedAgents and stops on a Shutdown from a desktop (source type UI)
// it registered, sent under the UUID that desktop registered with; a Shutdown from any other sender is
// logged with the sender's id and ignored. An InitComplete whose
// "sourceUuid" is no valid UUID is refused: it would share the nil UUID with every other such one.
class PublicBroker {
public:
    static constexpr std::uint32_t kBrokerSourceId = agents::bus::kBrokerSourceId;

    // The built-in configuration: "brokerPubAddress" (XPUB side, tcp://127.0.0.1:6001) and
    // "brokerSubAddress" (XSUB side, tcp://127.0.0.1:6000).
    static nlohmann::json defaultConfig();

    // Binds the built-in addresses.
    PublicBroker();
    // Binds the given addresses: subscribers connect to publishAddress, publishers to subscribeAddress.
    PublicBroker(const std::string& publishAddress, const std::string& subscribeAddress);
    ~PublicBroker();

    PublicBroker(const PublicBroker&) = delete;
    PublicBroker& operator=(const PublicBroker&) = delete;

    // The broker thread's body: serves until stop() or a Shutdown command, then frees both ports.
    // Serves at most once per object.
    void run();
    // Ends run(); a stop requested before run() makes run() end as soon as it has started.
    void stop();

    // A GetInitializedAgents answer names at most this many registrations of each source type, the first
    // ones: a registry of tens of thousands would make an answer beyond what a participant reads, or the bus
    // carries, and every participant would lose the desktops it learns from it. Participants keep no more
    // desktops than ShutdownSenders::kMaxDesktops anyway.
    static constexpr std::size_t kMaxReportedPerType = 2048;

private:
    struct RegisteredAgent {
        std::uint32_t sourceId = 0;
        agents::bus::Uuid sourceUuid;
    };
    using Registry = std::map<agents::bus::SourceType, std::vector<RegisteredAgent>>;

    explicit PublicBroker(const nlohmann::json& config);

    void registerAgent(agents::bus::Message message);
    void dispatch(const agents::bus::Message& message);
    void onInitComplete(const agents::bus::Message& request, agents::bus::SourceType type,
                        const agents::bus::Uuid& uuid);
    void sendInitAck(const agents::bus::Message& request, std::uint32_t assigned);
    void onGetInitializedAgents(const agents::bus::Message& request);
    void onReactorError(std::exception_ptr error);
    // Writes how many desktops registered beyond ShutdownSenders::kMaxDesktops since the last line, at most one
    // line a second: handshakes come at whatever rate a sender likes.
    void reportDesktopsBeyondCap();
    agents::bus::Message makeReply(const agents::bus::Message& request, agents::bus::Channel channel) const;

    std::unique_ptr<agents::bus::ShutdownMessageHandler> shutdownHandler_;
    std::promise<bool> stopSignal_;
    std::atomic<bool> stopRequested_{false};
    agents::bus::MessageSource self_;
    std::atomic<std::uint32_t> lastAssignedId_{kBrokerSourceId + 100};
    std::atomic<bool> running_{false};
    std::unique_ptr<agents::bus::IProxyBrokerImpl> proxy_;
    std::unique_ptr<agents::bus::Reactor> reactor_;
    std::unique_ptr<agents::bus::WorkerThread> reactorThread_;
    std::unique_ptr<Registry> registry_;
    // The desktops of the registry, whose Shutdown the broker obeys.
    agents::bus::ShutdownSenders desktops_;
    // Touched on the reactor thread only, and by the destructor once that thread has ended.
    agents::bus::ThrottledErrorLog errorLog_{"PublicBroker found Exception '{}'"};
    // When an answer last said it left registrations out; such lines go at most once a second.
    std::chrono::steady_clock::time_point lastCutReport_{};
    agents::bus::DropCount desktopsBeyondCap_;
    std::uint32_t lastDesktopBeyondCap_ = 0;
};

}  // namespace kestrane::broker
