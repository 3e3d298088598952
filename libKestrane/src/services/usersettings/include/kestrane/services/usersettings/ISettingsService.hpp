#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"

namespace kestrane {

// The key binds kept with the signed-in user's account: each operation is one request whose outcome comes
// back as a signal, on the thread that owns the service.
class ISettingsService : public IBusClient {
    Q_OBJECT
public:
    using IBusClient::IBusClient;

    // The argument is not read; answered by getUserPersistedKeyBinds.
    virtual void executeGetUserKeyBindsHandler(const nlohmann::json& message) = 0;
    // {"object": {"action", "keys"}}; answered by saveUserKeyBindConfirmation.
    virtual void executeSaveUserKeyBindsHandler(const nlohmann::json& message) = 0;
    // {"object": {"action"}}; answered by removeUserKeyBindConfirmation.
    virtual void executeRemoveUserKeyBindHandler(const nlohmann::json& message) = 0;

signals:
    // The stored list ({"keyBinds": [...]}), or what stands for it when the fetch failed.
    void getUserPersistedKeyBinds(nlohmann::json message);
    // {"body", "isSuccess", "statusCode", "curlCode"}, whatever the outcome.
    void saveUserKeyBindConfirmation(nlohmann::json response);
    void removeUserKeyBindConfirmation(nlohmann::json response);
};

}  // namespace kestrane
