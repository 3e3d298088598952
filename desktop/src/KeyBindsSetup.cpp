#include "kestrane/desktop/KeyBindsSetup.hpp"

#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/services/usersettings/DeviceId.hpp"


#include <stdexcept>

namespace kestrane {

namespace {

// The account service as the settings name it; none when they name none or it is refused (the accounts
// service logs why), and then every key-bind request fails and is answered as failed.
std::optional<accounts::AccountServiceSetup> accountService(const Settings& settings) {
    const auto configured = accounts::readAccountServiceSettings(settings);
    if (configured.baseUrl.empty())
        return std::nullopt;
    try {
        return accounts::accountServiceSetup(configured);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::vector<PinnedHost> pinnedHosts(const std::optional<accounts::AccountServiceSetup>& account) {
    if (!account)
        return {};
    return {account->host};
}

}  // namespace

KeyBindServices::KeyBindServices(BusService& bus, IAppActionHandler& appActions,
                                 keybind::IAppCommandDispatcher& dispatcher, const Settings& settings)
    : KeyBindServices(bus, appActions, dispatcher, accountService(settings)) {}

KeyBindServices::KeyBindServices(BusService& bus, IAppActionHandler& appActions,
                                 keybind::IAppCommandDispatcher& dispatcher,
                                 const std::optional<accounts::AccountServiceSetup>& account)
    : actions(&bus),
      accountRest(pinnedHosts(account)),
      userSettings(*bus.getAuthTokenProvider(), accountRest, account ? account->config.baseUrl : std::string(),
                   deviceIdFor(Utils::readMachineGuid())),
      service(actions, bus, appActions, listener, dispatcher, userSettings, locale) {
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, &userSettings,
                     &SettingsService::processMessage);
    QObject::connect(&userSettings, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
    QObject::connect(&service, &keybind::KeyBindsService::enableKeyBindsService, &permissions,
                     &DeviceAuthServiceChecker::checkAccessibilityAuthStatus);
}

}  // namespace kestrane
