#include "kestrane/desktop/ServiceWiring.hpp"

#include "kestrane/services/actions/AppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/sessions/AudioSessionMonitor.hpp"

namespace kestrane {

void connectActionsAndSessions(IBusService& bus, AppActionHandler& actions, AudioSessionMonitor& sessions) {
    QObject::connect(&bus, &IBusService::uiAppMessageReceived, &actions, &AppActionHandler::processMessage);
    QObject::connect(&bus, &IBusService::uiAppMessageReceived, &sessions, &AudioSessionMonitor::processMessage);
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, &sessions,
                     &AudioSessionMonitor::processMessage);
    QObject::connect(&actions, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
    QObject::connect(&sessions, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
}

}  // namespace kestrane
