#pragma once

#include "kestrane/services/accounts/AccountServiceSetup.hpp"
#include "kestrane/services/input/InputListener.hpp"
#include "kestrane/services/keybinds/Actions.hpp"
#include "kestrane/services/keybindsservice/KeyBindsService.hpp"
#include "kestrane/services/permissions/DeviceAuthServiceChecker.hpp"
#include "kestrane/services/power/QtLocaleHelper.hpp"
#include "kestrane/services/rest/RestClient.hpp"
#include "kestrane/services/usersettings/SettingsService.hpp"

#include <optional>

namespace kestrane {

class BusService;
class IAppActionHandler;
class Settings;

// The program's key binds: the keyboard listener, the bound actions, the key binds kept with the user's
// account (requests to the account service the settings name) and the key-binds service over them. When the
// service asks for the keyboard, the permission check's answer goes to whoever the program connects to it
// (the application's replies start the listener). Main thread; the bus service, the action handler and the dispatcher outlive it, and the
// service goes before the listener and the actions.
struct KeyBindServices {
    KeyBindServices(BusService& bus, IAppActionHandler& appActions, keybind::IAppCommandDispatcher& dispatcher,
                    const Settings& settings);

    InputListener listener;
    keybind::Actions actions;
    RestClient accountRest;
    SettingsService userSettings;
    QtLocaleHelper locale;
    DeviceAuthServiceChecker permissions;
    keybind::KeyBindsService service;

private:
    KeyBindServices(BusService& bus, IAppActionHandler& appActions, keybind::IAppCommandDispatcher& dispatcher,
                    const std::optional<accounts::AccountServiceSetup>& account);
};

}  // namespace kestrane
