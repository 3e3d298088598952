#include "kestrane/services/kit/KitService.hpp"

#include "kestrane/broker/PublicBroker.hpp"
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <QThread>

#include <QTimerEvent>
#include <algorithm>
#include <utility>
#include <iterator>

#include <spdlog/spdlog.h>

namespace kestrane {

namespace bus = agents::bus;

namespace {

KitProcessSettings withBusAddresses(KitProcessSettings settings, const BusAddresses& addresses) {
    settings.environment.insert("KESTRANE_BROKER_PUB_ADDRESS", QString::fromStdString(addresses.publish));
    settings.environment.insert("KESTRANE_BROKER_SUB_ADDRESS", QString::fromStdString(addresses.subscribe));
    return settings;
}

// The audio agent's option that removes the devices of ended runs and exits.
constexpr const char* kRemoveAbandonedDevicesOption = "--remove-abandoned-devices";
constexpr std::chrono::milliseconds kCleanupWait{5000};

bus::Message commandMessage(nlohmann::json payload) {
    return bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, std::move(payload), {}};
}

}  // namespace

KitService::KitService(std::shared_ptr<BusService> busService, KitSettings settings, QObject* parent)
    : QObject(parent), busService_(std::move(busService)), settings_(std::move(settings)) {
    const auto processSettings = withBusAddresses(settings_.processes, settings_.bus);
    for (std::size_t index = 0; index < agents_.size(); ++index) {
        const auto name = std::string(kAgentNames[index]);
        agents_[index] = std::make_unique<KitProcess>(name, processSettings);
        connect(agents_[index].get(), &KitProcess::settingsMissing, this,
                [this, name] { emit agentSettingsMissing(QString::fromStdString(name)); });
        connect(agents_[index].get(), &KitProcess::virtualMicrophoneInUse, this, &KitService::virtualMicrophoneInUse);
        connect(agents_[index].get(), &KitProcess::virtualMicrophoneRefused, this,
                &KitService::virtualMicrophoneRefused);
        connect(agents_[index].get(), &KitProcess::respawnLimitReached, this, [this, index] {
            // The audio agent's last run left the virtual microphone on the sound server, where other programs
            // would go on listing it: a run of the agent's own clean-up removes it.
            if (index == 0 && !agents_[0]->runOnce({QString::fromUtf8(kRemoveAbandonedDevicesOption)}, kCleanupWait))
                spdlog::error("The virtual microphone of the audio agent's last run could not be removed");
            emit processRespawnLimitReached();
        });
    }
    connect(busService_.get(), &BusService::onProcessStarted, this, &KitService::onInitializedAgents);
    broker_ = std::make_shared<broker::PublicBroker>(settings_.bus.publish, settings_.bus.subscribe);
}

void KitService::start() {
    if (brokerThread_.joinable())
        return;
    brokerThread_ = std::thread([broker = broker_, this] {
        except::reportUnhandledException("KitService broker thread", [&] {
            bus::CrashReporter::addBreadcrumb("Initializing PublicBroker");
            brokerServing_ = true;
            broker->run();
        });
        brokerServing_ = false;
    });
    pollTimerId_ = startTimer(settings_.pollPeriod, Qt::CoarseTimer);
}

void KitService::timerEvent(QTimerEvent* event) {
    if (event->timerId() != pollTimerId_)
        return QObject::timerEvent(event);
    busService_->sendMessage({{"type", "GetInitializedAgents"}}, bus::toNumber(bus::Channel::Commands));
}

void KitService::onInitializedAgents(QStringList startedProcess) {
    // Answers already waiting in the event queue arrive after the disconnect below.
    if (initialized_)
        return;
    except::reportUnhandledException("KitService::onInitializedAgents", [&] {
        // The broker also reports the desktop itself (and any tool on the bus): only the agents count.
        const auto registered = std::count_if(startedProcess.begin(), startedProcess.end(), [](const QString& name) {
            return std::find(std::begin(kAgentNames), std::end(kAgentNames), name.toStdString()) !=
                   std::end(kAgentNames);
        });
        for (std::size_t index = 0; index < agents_.size(); ++index) {
            if (startedProcess.contains(QString::fromUtf8(kAgentNames[index].data(), kAgentNames[index].size())))
                agents_[index]->markJoined();
        }
        emit notifyProgress(static_cast<float>(registered) * 0.5F);
        if (registered < 2) {
            bus::CrashReporter::addBreadcrumb("Initializing remaining agents");
            for (auto& agent : agents_) {
                if (agent->state() == QProcess::NotRunning) {
                    agent->start({});
                }
            }
        } else if (registered == 2) {
            spdlog::debug("All kit processes initialized");
            initialized_ = true;
            disconnect(busService_.get(), &BusService::onProcessStarted, this, &KitService::onInitializedAgents);
            if (pollTimerId_ != -1)
                killTimer(pollTimerId_);
            pollTimerId_ = -1;
            emit initComplete();
        }
    });
}

KitService::~KitService() {
    if (pollTimerId_ != -1)
        killTimer(pollTimerId_);
    shutDownAgents();
}

void KitService::shutDownAgents() {
    for (auto& agent : agents_)
        agent->setRespawnEnabled(false);
    spdlog::debug("Sending shutdown message to agents...");
    auto closeSessions = commandMessage({{"type", "CloseAudioSessions"}});
    busService_->sendBusMessage(closeSessions);
    QThread::msleep(static_cast<unsigned long>(settings_.exitPause.count()));
    auto shutdown = commandMessage({{"type", "Shutdown"}, {"object", {{"reason", "Application finished"}}}});
    busService_->sendBusMessage(shutdown);
    QThread::msleep(static_cast<unsigned long>(settings_.exitPause.count()));
    if (brokerThread_.joinable()) {
        // A broker that never heard the Shutdown (the desktop had not joined the bus yet) is stopped here:
        // the program must end whatever the bus did.
        const auto deadline = std::chrono::steady_clock::now() + settings_.brokerExitWait;
        while (brokerServing_ && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(5);
        broker_->stop();
        brokerThread_.join();
    }
    broker_.reset();
    // The content agent first, as it depends on the audio agent's answers.
    agents_[1].reset();
    agents_[0].reset();
}

}  // namespace kestrane
