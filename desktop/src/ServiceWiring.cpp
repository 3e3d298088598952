/*
 * Joins the message bus to its services with Qt connections: messages go from the bus to each
 * service's processMessage, and each service's notifyFrontEnd goes back to the bus. The functions
 * keep no state of their own. Calling one twice with the same objects would connect them twice,
 * and each message would then be handled twice.
 */
#include "kestrane/desktop/ServiceWiring.hpp"

#include "kestrane/services/actions/AppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/collections/ContentService.hpp"
#include "kestrane/services/sounds/SoundService.hpp"
#include "kestrane/services/sessions/AudioSessionMonitor.hpp"

namespace kestrane {

void connectActionsAndSessions(IBusService& bus, AppActionHandler& actions, AudioSessionMonitor& sessions) {
    QObject::connect(&bus, &IBusService::uiAppMessageReceived, &actions, &AppActionHandler::processMessage);
    QObject::connect(&bus, &IBusService::uiAppMessageReceived, &sessions, &AudioSessionMonitor::processMessage);
    // The session monitor listens to both kinds of message, the action handler to the front end's
    // alone.
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, &sessions,
                     &AudioSessionMonitor::processMessage);
    QObject::connect(&actions, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
    QObject::connect(&sessions, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
}

void connectContentServices(IBusService& bus, IAppActionHandler& actions, SoundService& sounds,
                            ContentService& collections) {
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, &sounds, &SoundService::processMessage);
    QObject::connect(&sounds, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, &collections,
                     &ContentService::processMessage);
    QObject::connect(&collections, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
    // This request goes from the action handler straight to the collections, without passing over
    // the bus.
    QObject::connect(&actions, &IAppActionHandler::addCustomCollectionImageRequest, &collections,
                     &ContentService::addCustomCollectionImage);
}

}  // namespace kestrane
