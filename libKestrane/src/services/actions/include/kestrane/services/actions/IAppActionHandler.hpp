#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"

#include <QUrl>

#include <string>

namespace kestrane {

// The front end's requests for the desktop program itself, as signals for the services and windows that
// act on them. It is its own bus client: Qt allows one QObject base, so the interface carries both.
class IAppActionHandler : public IBusClient {
    Q_OBJECT
public:
    using IBusClient::IBusClient;

signals:
    void addCustomSoundImageRequest();
    void addNewUserSoundRequest(nlohmann::json payload);
    void deleteCustomSoundRequest(std::string id);
    void getMicrophoneAuthStatus();
    void getOriginalDefaultMicrophone();
    void getUserKeyBinds();
    void keybindStartEditing(nlohmann::json action);
    void keybindStopEditing();
    void mainWindowSizeChanged(int width, int height);
    void openUrlRequest(QUrl url);
    void removeUserKeyBind(nlohmann::json action);
    void setDefaultMicrophone();
    void setDiscordDevice();
    void setKeybindServiceEnabled(bool enabled);
    void updateCustomSoundRequest(std::string errorCode, std::string id, std::string name, std::string description,
                                  std::string tempImageId);
    void addCustomVoiceImageRequest();
    void addCustomCollectionImageRequest(nlohmann::json payload);
};

}  // namespace kestrane
