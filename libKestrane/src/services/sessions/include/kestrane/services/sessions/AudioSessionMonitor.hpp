#pragma once

#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrane {

// A client of the virtual microphone as the audio agent names it.
struct AudioSessionClient {
    std::int32_t clientId = 0;
    std::string clientName;
};

// The applications recording from the virtual microphone, by display name. The front end hears of the set
// on every session start or end and may ask for it; the metrics service gets a copy. Main thread only.
class AudioSessionMonitor final : public IBusClient {
    Q_OBJECT
public:
    // The name to show for a client: the program that started it, or the client's own name (the program
    // passes Utils::getParentProcessName). May throw; the client's own name is used then.
    using DisplayNameLookup = std::function<std::string(const std::string& clientName)>;

    explicit AudioSessionMonitor(DisplayNameLookup displayName, QObject* parent = nullptr);

    // The client an AudioSessionStarted or AudioSessionEnded bus envelope names; nothing (and an error
    // line) for anything malformed.
    static std::optional<AudioSessionClient> validateMessage(const nlohmann::json& payload);

public slots:
    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

signals:
    void notifyClientsListUpdated(std::set<std::string, std::less<>> clientList);

private:
    BusClientHandlers buildHandlerTable();

    void handleAudioSessionStarted(const nlohmann::json& payload);
    void handleAudioSessionEnded(const nlohmann::json& payload);
    void handleGetConnectedAudioClients(const nlohmann::json& payload);

    // The client's display name, or nothing when the message is malformed.
    std::optional<std::string> displayNameIn(std::string_view handlerName, const nlohmann::json& payload);
    void reportClientNameFailure(std::string_view handlerName, const std::string& clientName);
    void publishClientsUpdated();
    void sendConnectedClients(std::string_view messageType);

    DisplayNameLookup displayName_;
    BusClientHandlers handlers_;
    std::set<std::string, std::less<>> clients_;
};

}  // namespace kestrane
