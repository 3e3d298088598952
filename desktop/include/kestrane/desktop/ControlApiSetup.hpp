#pragma once

#include "kestrane/services/rest/RestClient.hpp"
#include "kestrane/services/websocket/WebSocketServer.hpp"
#include "kestrane/services/websocket/control_api/IAllowedClientList.hpp"

#include <string>
#include <vector>

namespace kestrane {

class IBusService;
class Settings;

namespace ws::auth {
class LoginService;
}

// The account service's list of the controllers that may register, fetched through the application's REST
// client and waited for.
class AccountAllowedClientList final : public ws::control_api::IAllowedClientList {
public:
    AccountAllowedClientList(IRestClient& restClient, std::string accountBaseUrl);
    ws::control_api::AllowedClientsReply fetchAllowedClients() override;

private:
    IRestClient& restClient_;
    std::string accountBaseUrl_;
};

// The desktop program's local WebSocket server: the account pages' channel from the start, and the control
// API for external controllers from the moment the feature flags switch it on. It listens once asked to,
// on the first free port of its list ("ControlApi/port" in the settings puts one port in its place).
class ControlApiSetup {
public:
    ControlApiSetup(IBusService& bus, IRestClient& restClient, const Settings& settings);

    // Once, when the virtual microphone is there; no free port is logged and leaves the server closed.
    void listen();
    // The port it listens on, 0 before listen or when no port of the list was free.
    std::uint16_t port() const { return server_.port(); }
    // The system is about to sleep: controllers must register again afterwards.
    void disable();
    // Null when the login service could not be made.
    ws::auth::LoginService* loginService();

private:
    AccountAllowedClientList allowedClients_;
    ws::WebSocketServer server_;
};

}  // namespace kestrane
