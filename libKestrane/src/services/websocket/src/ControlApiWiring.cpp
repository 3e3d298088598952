#include "kestrane/services/websocket/ControlApiWiring.hpp"

#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/websocket/control_api/ControlApiService.hpp"

#include <stdexcept>

namespace kestrane::ws {
namespace {

control_api::ControlApiService* registeredControlApi(WebSocketServer& server) {
    try {
        return server.getControlApiService();
    } catch (const std::out_of_range&) {
        return nullptr;
    }
}

}  // namespace

void connectControlApiSetting(IBusService& bus, WebSocketServer& server,
                              control_api::IAllowedClientList& allowedClients,
                              control_api::RequesterEnvironment environment,
                              std::function<void(control_api::ControlApiService&)> onRegistered) {
    QObject::connect(&bus, &IBusService::setControlAPIServiceEnabled, &server,
                     [&bus, &server, &allowedClients, environment = std::move(environment),
                      onRegistered = std::move(onRegistered)](bool enabled) {
                         if (!enabled)
                             return;
                         const bool wasRegistered = registeredControlApi(server) != nullptr;
                         server.registerControlApiService(&bus, allowedClients, environment);
                         auto* service = registeredControlApi(server);
                         if (!wasRegistered && service != nullptr && onRegistered)
                             onRegistered(*service);
                     });
}

}  // namespace kestrane::ws
