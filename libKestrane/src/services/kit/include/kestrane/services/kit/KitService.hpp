#pragma once

#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/services/kit/KitProcess.hpp"

#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

namespace kestrane::broker {
class PublicBroker;
}

namespace kestrane {

struct KitSettings {
    BusAddresses bus;
    // The agents' folder, environment and crash rules; the bus addresses are added to the environment.
    KitProcessSettings processes;
    std::chrono::milliseconds pollPeriod{300};
    // Between the exit commands, and after the last one.
    std::chrono::milliseconds exitPause{200};
    // How long the broker may take to follow the Shutdown before it is stopped directly.
    std::chrono::milliseconds brokerExitWait{2000};
};

// Brings the agents up and down: the broker runs on a thread of its own; every poll period the broker
// is asked which source types completed the handshake, and agents not running are started until both
// registered (notifyProgress 0.5 per type, then initComplete once); an agent listed there has joined the
// bus. An agent that crashes or fails to start too often closes the application (processRespawnLimitReached),
// and so does one whose settings are incomplete (agentSettingsMissing) or an audio agent that finds another run
// feeding the virtual microphone (virtualMicrophoneInUse) or a sound server that refuses to make it
// (virtualMicrophoneRefused). The destructor sends CloseAudioSessions, then
// Shutdown, waits for the broker and for the agents (killed after their exit wait). Main thread only.
class KitService : public QObject {
    Q_OBJECT
public:
    // The agents by their source type names, which are also their program names after "Kestrane".
    static constexpr std::string_view kAgentNames[] = {"AudioAgent", "CDSAgent"};

    // Binds the broker's endpoints; throws the transport error when they are taken.
    KitService(std::shared_ptr<BusService> busService, KitSettings settings, QObject* parent = nullptr);
    ~KitService() override;

    void start();
    KitProcess& agent(std::size_t index) { return *agents_[index]; }

signals:
    void notifyProgress(float progress);
    void initComplete();
    void processRespawnLimitReached();
    // An agent (by its name in kAgentNames) cannot start until its settings are complete.
    void agentSettingsMissing(QString agentName);
    // The audio agent cannot start: another run of Kestrane feeds the sound server's virtual microphone.
    void virtualMicrophoneInUse();
    // The audio agent cannot start: the sound server refuses to make the virtual microphone.
    void virtualMicrophoneRefused();

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void onInitializedAgents(QStringList startedProcess);

private:
    void shutDownAgents();

    std::shared_ptr<BusService> busService_;
    KitSettings settings_;
    int pollTimerId_ = -1;
    bool initialized_ = false;
    std::array<std::unique_ptr<KitProcess>, 2> agents_;
    std::shared_ptr<broker::PublicBroker> broker_;
    std::atomic<bool> brokerServing_{false};
    std::thread brokerThread_;
};

}  // namespace kestrane
