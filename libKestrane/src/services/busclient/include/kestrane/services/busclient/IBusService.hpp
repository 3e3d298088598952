#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/Message.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace kestrane {

// The desktop's hub between the bus, the web front end and the desktop services. Signals are emitted on
// the bus reactor's thread or the main thread and reach the services (main thread) through automatic
// connections.
class IBusService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isKeyBindsEnabled() const = 0;
    // Publishes the payload on `channel`, stamped with the desktop's identity.
    virtual bool sendMessage(nlohmann::json payload, std::uint32_t channel) = 0;

public slots:
    // Sends a desktop service's message to the web front end.
    virtual void onSendToRendeval(kestrane::rendeval::Message msg) = 0;

signals:
    void audioDevicesReceived(nlohmann::json deviceList);
    // The audio agent answered getAudioDevices with an error (it has no sound server yet), in its words.
    void audioDevicesUnavailable(QString reason);
    void hearMyselfStateChanged(bool enabled);
    void voiceChangerStateChanged(bool enabled);
    void onProcessStarted(QStringList startedProcess);
    void networkError(QString message);
    void uploadCustomSound(nlohmann::json soundDetails);
    void customResourceRemoved(std::string id);
    void discoveryCollectionIdReceived(nlohmann::json response);
    void newInternallyManagedMessageReceived(std::string messageType, nlohmann::json payload);
    void notifyGetAllResourcesResponse(nlohmann::json payload);
    void notifyVoiceSelected(nlohmann::json payload);
    void notifyGetCurrentVoiceParametersResponse(nlohmann::json payload);
    void setControlAPIServiceEnabled(bool enabled);
    void uiAppMessageReceived(std::string messageType, nlohmann::json payload);
    void notifyHearMyselfStatus(bool enabled);
    void notifyVoiceChangerStatus(bool enabled);
    void notifyBackgroundEffectStatus(nlohmann::json payload);
    void notifyAssetAvailable(nlohmann::json payload);
    void notifyBackgroundSoundsStateChanged(bool enabled);
    void notifyIsMicMutedStatus(bool enabled);
    // The desktop and the audio agent can hear each other from now on: the desktop completed its handshake,
    // or an audio agent joined the bus while the desktop listened (at its start or after a restart).
    void audioAgentReachable();
    // The audio agent's answer to a switch command ("enableVoiceChanger", "setHearMyself",
    // "enableBackgroundSounds", "EnableMuteMic"): it carries the command's id, and an "error" when the agent
    // refused it.
    void switchCommandAnswered(nlohmann::json reply);
};

}  // namespace kestrane
