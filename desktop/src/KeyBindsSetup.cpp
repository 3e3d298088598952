/*
 * Builds the key bind services around the bus and the action handler, and makes enabling them
 * start an accessibility check.
 */
#include "kestrane/desktop/KeyBindsSetup.hpp"

#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/kit/BusService.hpp"

namespace kestrane {

KeyBindServices::KeyBindServices(BusService& bus, IAppActionHandler& appActions,
                                 keybind::IAppCommandDispatcher& dispatcher, ISettingsService& userSettings)
    : actions(&bus), service(actions, bus, appActions, listener, dispatcher, userSettings, locale) {
    // The checker's answer is connected elsewhere, in KestraneApp::InitServices, so this side just
    // asks.
    QObject::connect(&service, &keybind::KeyBindsService::enableKeyBindsService, &permissions,
                     &DeviceAuthServiceChecker::checkAccessibilityAuthStatus);
}

}  // namespace kestrane
