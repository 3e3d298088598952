#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/rest/CompletionGate.hpp"
#include "kestrane/services/rest/IRestClient.hpp"
#include "kestrane/services/usersettings/ISettingsService.hpp"

#include <string>

namespace kestrane {

// The signed-in user's settings for this device, onboarding use case and key binds, kept by the account service:
// every operation is one request, answered at once to the front end (settings, as app messages) or by a signal
// (key binds, for the key-binds service). Nothing is cached. A refused token (401) is told to the token provider,
// which has the accounts service renew it; a save that meets it is answered as failed, never dropped. Without a
// signed-in user nothing is sent and saves are answered as failed. Lives on the thread that created it.
class SettingsService final : public ISettingsService {
    Q_OBJECT
public:
    // `baseUrl` is the account service's "https://host[:port]"; `deviceId` names this machine to it.
    SettingsService(agents::auth::IAuthTokenProvider& tokens, IRestClient& restClient, std::string baseUrl,
                    std::string deviceId, QObject* parent = nullptr);
    ~SettingsService() override;

    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

    void executeSaveUserUseCaseHandler(const nlohmann::json& message);
    void executeGetUserSettingsHandler(const nlohmann::json& message);
    void executeSaveUserSettingsHandler(const nlohmann::json& message);
    void executeGetUserKeyBindsHandler(const nlohmann::json& message) override;
    void executeSaveUserKeyBindsHandler(const nlohmann::json& message) override;
    void executeRemoveUserKeyBindHandler(const nlohmann::json& message) override;

signals:
    void startInSystrayChanged(bool enabled);
    void startOnLoginChanged(bool enabled);
    void userSettingsUpdated(nlohmann::json payload);

private:
    enum class Verb { kGet, kPut, kDelete };
    using Completion = std::function<void(const RestResponse&)>;
    using Confirmation = void (SettingsService::*)(nlohmann::json);

    // The user's path below "/v1/", or nothing (logged) when nobody is signed in.
    std::optional<std::string> userPath(std::string_view operation, const std::string& pattern,
                                        std::string_view extra = {}) const;
    void send(Verb verb, RestRequest request, Completion onSuccess, Completion onError);
    // True when the response was a 401, which it reports.
    bool handleUnauthorized(const RestResponse& response, std::string_view operation);
    // The completion of a key-bind change: the status record on the signal, whatever the outcome.
    Completion confirmation(std::string_view operation, Confirmation signal);
    void emitSettingsSignals(const nlohmann::json& settings);
    void replyStatus(const std::string& type, const RestResponse& response);
    void sendReply(const std::string& type, const nlohmann::json& body);
    void sendUserSettingsReply(const nlohmann::json& body);

    agents::auth::IAuthTokenProvider& tokens_;
    IRestClient& restClient_;
    std::string baseUrl_;
    std::string deviceId_;
    BusClientHandlers handlers_;
    rest::CompletionGate gate_;
};

}  // namespace kestrane
