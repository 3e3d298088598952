#pragma once

#include "kestrane/services/websocket/WebSocketServer.hpp"

#include <functional>

namespace kestrane {
class IBusService;
}

namespace kestrane::ws {

// Follows the front end's control API setting: on true the control API is registered under "/v1" and
// enabled (only enabled once it is registered); false changes nothing, the application switches it off
// only when the system goes to sleep. `onRegistered` runs once, when the service has just been made (the
// place to connect the settings service's userSettingsUpdated to it). The list, the server and the bus
// service must outlive the connection.
void connectControlApiSetting(IBusService& bus, WebSocketServer& server,
                              control_api::IAllowedClientList& allowedClients,
                              control_api::RequesterEnvironment environment,
                              std::function<void(control_api::ControlApiService&)> onRegistered = {});

}  // namespace kestrane::ws
