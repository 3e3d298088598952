#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/kit/AccountServices.hpp"
#include "kestrane/services/kit/AudioAgentMemory.hpp"
#include "kestrane/services/runtime/RuntimeFolder.hpp"

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace kestrane::agents::auth {
class AuthTokenProvider;
class IAuthTokenProvider;
}  // namespace kestrane::agents::auth

namespace kestrane::agents::bus {
class MessagesControllerImpl;
class Reactor;
class WorkerThread;
}  // namespace kestrane::agents::bus

namespace kestrane::rendeval {
class Rendeval;
}

namespace kestrane {

class AccountsService;
class IBusClient;
class FeatureFlagsService;
class RestClient;

// The desktop's participant on the bus and the hub between the bus, the web front end (through the
// bridge it owns) and the desktop services. It joins the bus through the handshake (the agents obey a
// Shutdown only from a desktop that completed it) and stamps what it publishes with the identity the
// broker gave it, as source type UI. The front end's bus messages go out on Commands unless a desktop
// service answers them; what the bus carries reaches the services as signals and the front end as bus
// messages, except the desktop's own. A restarted audio agent gets the voice that was last selected.
// It owns the feature flags and the accounts services, which answer the front end and the agents over it
// through a REST client of its own. Bus routing runs on the reactor's thread, the bridge's handlers and the
// account services on the main thread.
class BusService : public IBusService {
    Q_OBJECT
public:
    // `bridgePort`: where the front end's bridge listens (0: a port the system chooses); `frontendOrigins`:
    // page origins the bridge accepts besides the front end's own. A `credentials` cache is required.
    BusService(BusAddresses addresses, std::uint16_t bridgePort, AccountServices accounts,
               QStringList frontendOrigins = {}, QObject* parent = nullptr);
    ~BusService() override;

    // Starts the bridge, then the reactor and the handshake; a second call does nothing.
    void start();

    bool isKeyBindsEnabled() const override;
    // Publishes the payload on `channel`; on Responses, the token provider learns the credentials it carries.
    bool sendMessage(nlohmann::json payload, std::uint32_t channel) override;
    // Stamps the message in place and publishes it. A payload that is neither null nor an object throws
    // the JSON library's type error.
    bool sendBusMessage(agents::bus::Message& message);

    agents::auth::IAuthTokenProvider* getAuthTokenProvider() const;
    bool isInitialized() const;
    agents::bus::MessageSource source() const;
    // Where the bridge listens; 0 when it could not.
    std::uint16_t bridgePort() const;
    // Where the page connects, this run's key included (the page's start URL carries it).
    QUrl bridgeAddress() const;
    const QString& bridgeKey() const;

public slots:
    void onSendToRendeval(kestrane::rendeval::Message msg) override;
    void onServiceNotifyBus(std::string messageType, nlohmann::json payload, std::uint32_t channel);
    // A sign-in code from a deep link.
    void onStartLogin(QString code);
    // Follows the flags the feature flags service received: the log level ("debugMode"), the control API
    // ("isControlAPIEnabled") and the key binds ("showKeybindSection"); members of another kind are ignored.
    void onFeatureFlagsReceived(nlohmann::json response);

private:
    // The bridge's handlers (main thread).
    void onRendevalAppMessage(const nlohmann::json& bridgeData);
    void onRendevalBusMessage(const nlohmann::json& message);

    // The reactor's callbacks and the steps of the bus routing (reactor thread).
    void onBusMessage(agents::bus::Message message);
    void onReactorError(std::exception_ptr error);
    void routeBusMessage(const agents::bus::Message& message);
    void onInitializedAgents(const agents::bus::Message& message);
    void processError(const nlohmann::json& payload);
    void processResponse(const agents::bus::Message& message);
    void processEvent(const nlohmann::json& payload);
    void learnCredentials(const agents::bus::Message& message);
    void forceGetAllResources();
    void createFeatureFlagsService(std::string accountBaseUrl);
    void createAccountsService(AccountServices accounts);
    void connectClient(IBusClient& client);

    BusAddresses addresses_;
    std::string sourceUuid_;
    AudioAgentMemory agentMemory_;
    std::atomic<bool> started_{false};
    // The first device list is logged in full, later ones not (reactor thread only).
    bool devicesLogged_ = false;
    std::unique_ptr<agents::bus::Reactor> reactor_;
    std::unique_ptr<agents::auth::AuthTokenProvider> tokenProvider_;
    std::unique_ptr<agents::bus::MessagesControllerImpl> controller_;
    std::unique_ptr<rendeval::Rendeval> bridge_;
    std::unique_ptr<agents::bus::WorkerThread> reactorThread_;
    std::unique_ptr<agents::bus::WorkerThread> controllerThread_;
    std::atomic<bool> keyBindsEnabled_{false};
    std::unique_ptr<RestClient> rest_;
    std::unique_ptr<FeatureFlagsService> featureFlagsService_;
    std::unique_ptr<AccountsService> accountsService_;
};

}  // namespace kestrane
