#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/services/kit/LiveVoiceMemory.hpp"
#include "kestrane/services/runtime/RuntimeFolder.hpp"

#include <QObject>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrane::agents::bus {
class MessagesControllerImpl;
class Reactor;
class WorkerThread;
}  // namespace kestrane::agents::bus

namespace kestrane {

// The desktop's bus client, as far as the supervision of the agents needs it: a participant of source
// type UI (the agents and the broker obey a Shutdown only from a desktop that completed the handshake),
// which publishes the desktop's commands stamped with its identity, reports every GetInitializedAgents
// answer as the list of registered source types, and gives a restarted audio agent the voice that was
// last selected. Its reactor and controller run on threads of their own; signals reach the main thread
// through queued connections.
class BusService : public QObject {
    Q_OBJECT
public:
    explicit BusService(BusAddresses addresses, QObject* parent = nullptr);
    ~BusService() override;

    // Starts the reactor and the handshake; a second call does nothing.
    void start();
    void stop();

    // Publishes the payload on the channel `kind` with a fresh "id" and the desktop's source members.
    bool sendMessage(nlohmann::json payload, std::uint32_t kind);
    // Publishes the message, stamped as sendMessage stamps.
    bool sendBusMessage(agents::bus::Message message);

    bool isInitialized() const;
    agents::bus::MessageSource source() const;

signals:
    // The names of the source types the broker reports as registered.
    void onProcessStarted(QStringList startedProcess);

private:
    // Reactor thread; nothing from the bus may end the program.
    void onBusMessage(agents::bus::Message message);

    BusAddresses addresses_;
    LiveVoiceMemory voiceMemory_;
    std::unique_ptr<agents::bus::Reactor> reactor_;
    std::unique_ptr<agents::bus::MessagesControllerImpl> controller_;
    std::unique_ptr<agents::bus::WorkerThread> reactorThread_;
    std::unique_ptr<agents::bus::WorkerThread> controllerThread_;
    std::atomic<bool> started_{false};
};

}  // namespace kestrane
