#pragma once

#include "QtTestLoop.hpp"
#include "SoundServerRig.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/vad/VADService.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::vadtest {

// The bus service as the virtual audio device service meets it: what it publishes and sends to the front
// end is kept; each request is answered later, from the event loop, with the next list of `answers`.
class ScriptedBusService : public IBusService {
    Q_OBJECT
public:
    bool isKeyBindsEnabled() const override { return false; }
    bool sendMessage(nlohmann::json payload, std::uint32_t channel) override {
        sent.emplace_back(std::move(payload), channel);
        if (!answers.empty()) {
            auto list = std::move(answers.front());
            answers.pop_front();
            QTimer::singleShot(0, this, [this, list] { emit audioDevicesReceived(list); });
        }
        return true;
    }

    std::deque<nlohmann::json> answers;
    std::vector<std::pair<nlohmann::json, std::uint32_t>> sent;
    std::vector<rendeval::Message> frontEnd;

public slots:
    void onSendToRendeval(kestrane::rendeval::Message msg) override { frontEnd.push_back(std::move(msg)); }
};

// The application action handler as the service meets it: the test emits its two microphone signals.
class MicrophoneActions : public IAppActionHandler {
    Q_OBJECT
public:
    void processMessage(const std::string&, const nlohmann::json&) override {}
};

// A device record as the audio agent lists it.
inline nlohmann::json device(const std::string& uniqueDeviceId, const std::string& deviceName, const std::string& type,
                             bool isDefault = false) {
    return {{"id", 1},         {"deviceName", deviceName}, {"uniqueDeviceId", uniqueDeviceId},
            {"type", type},    {"defaultDevice", isDefault}, {"active", true}};
}
inline nlohmann::json virtualMicrophone() {
    return device(SoundServerRig::virtualSource(), "Kestrane Virtual Microphone", "input");
}

// A private sound server, the two doubles and the service between them, with its signals counted.
struct ServiceRig {
    ServiceRig() {
        kittest::qtApplication();
        QCoreApplication::setApplicationVersion("0.4.96");
    }

    void makeService() {
        service.emplace(&bus, &actions);
        QObject::connect(&*service, &VADService::vadInstalled, [this] { ++installed; });
        QObject::connect(&*service, &VADService::vadNotInstalled, [this] { ++notInstalled; });
    }
    bool waitFor(const std::function<bool()>& condition) { return kittest::processEventsUntil(condition); }

    SoundServerRig server;
    ScriptedBusService bus;
    MicrophoneActions actions;
    std::optional<VADService> service;
    int installed = 0;
    int notInstalled = 0;
};

}  // namespace kestrane::vadtest
