#pragma once

#include "kestrane/services/input/InputListener.hpp"
#include "kestrane/services/keybinds/Actions.hpp"
#include "kestrane/services/keybinds/KeyBindsService.hpp"
#include "kestrane/services/permissions/DeviceAuthServiceChecker.hpp"
#include "kestrane/services/power/QtLocaleHelper.hpp"
#include "kestrane/services/usersettings/ISettingsService.hpp"

namespace kestrane {

class BusService;
class IAppActionHandler;

// The program's key binds: the keyboard listener, the bound actions and the key-binds service over them, which
// keeps the user's binds through the user's settings service. When the service asks for the keyboard, the
// permission check's answer goes to whoever the program connects to it (the application's replies start the
// listener). Main thread; the bus service, the action handler, the dispatcher and the settings service outlive
// it, and the service goes before the listener and the actions.
struct KeyBindServices {
    KeyBindServices(BusService& bus, IAppActionHandler& appActions, keybind::IAppCommandDispatcher& dispatcher,
                    ISettingsService& userSettings);

    InputListener listener;
    keybind::Actions actions;
    QtLocaleHelper locale;
    DeviceAuthServiceChecker permissions;
    keybind::KeyBindsService service;
};

}  // namespace kestrane
