#pragma once

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/ShutdownMessageHandler.hpp"
#include "kestrane/bus/ShutdownReason.hpp"
#include "kestrane/bus/ShutdownSenders.hpp"
#include "kestrane/bus/WorkerThread.hpp"
#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/bus/NimbelVersionRequester.hpp"
#include "kestrane/cdsagent/domain/IBusDatasource.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrane::cdsa::data::datasources {

// The agent's endpoint on the bus. It enters the bus in three stages: it asks the audio agent for the
// engine version first, starts the broker handshake only once that is known, and registers the
// content handlers once the broker has assigned a source id. A Shutdown is honoured in every stage:
// until its handler is registered the endpoint handles it itself, and one that arrives before the
// on-destroy callback is set calls that callback as soon as it is set. Only a desktop the broker reports
// may stop the agent (ShutdownSenders): the agent asks the broker whenever a command comes from a sender
// it does not know yet, in every stage, and reads the broker's reports it asked for once joined.
class BusDatasource final : public domain::datasources::IBusDatasource {
public:
    // Registers the content handlers, the token authorizer and the Shutdown handler; runs once, on a
    // thread of its own, after the handshake.
    using Registration = std::function<void(BusDatasource&)>;

    // Starts the reactor thread and the version requests.
    BusDatasource(const AgentConfig& config, Registration registration);
    ~BusDatasource() override;

    BusDatasource(const BusDatasource&) = delete;
    BusDatasource& operator=(const BusDatasource&) = delete;

    void setOnErrorCallback(std::function<void(const std::exception&)> callback) override;
    bool sendRequest(const domain::CDSAMessage& message) override;
    void setOnDestroyCallback(std::function<void()> callback) override;

    // For the registration.
    bool registerHandler(std::unique_ptr<agents::bus::MessageHandlerBase> handler);
    void configureTokenAuthorizer();
    void registerShutdownHandler();
    void onShutdown(const agents::bus::ShutdownReason& reason);

private:
    void onMessage(agents::bus::Message message);
    void onZMQError(std::exception_ptr error);
    void onNimbelVersionReceived(const agents::bus::SemanticVersion& version);
    void onInitialized(std::uint32_t sourceId);
    void requestNimbelVersion();
    void sendStamped(agents::bus::Message message);
    void handleShutdownDirectly(const agents::bus::Message& message);
    std::unique_ptr<agents::bus::ShutdownMessageHandler> makeShutdownHandler();
    void unauthorizedCallback(const agents::bus::Message& message);
    void onUserLoggedIn();

    const AgentConfig config_;
    const Registration registration_;
    std::mutex handshakeMutex_;
    std::thread registrationThread_;
    std::unique_ptr<agents::bus::Reactor> reactor_;
    std::unique_ptr<agents::bus::WorkerThread> reactorWorker_;
    agents::bus::MessageSource identity_;
    std::unique_ptr<agents::bus::MessagesControllerImpl> controller_;
    std::unique_ptr<agents::bus::WorkerThread> controllerWorker_;
    std::unique_ptr<NimbelVersionRequester> versionRequester_;
    agents::bus::ShutdownSenders shutdownSenders_;

    std::mutex callbacksMutex_;
    std::function<void(const std::exception&)> onError_;
    std::function<void()> onDestroy_;
    bool shutdownReceived_ = false;

    std::atomic<bool> shutdownHandlerRegistered_{false};
    std::atomic<bool> closing_{false};
};

}  // namespace kestrane::cdsa::data::datasources
