/*
 * Sets up the user settings service with its own REST client and connects it to the bus. Bus
 * messages reach the service and its replies go back, while changes to the two start options go
 * straight into the local settings.
 */
#include "kestrane/desktop/UserServices.hpp"

#include "kestrane/desktop/AccountSetup.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/services/settings/Settings.hpp"
#include "kestrane/services/usersettings/DeviceId.hpp"

namespace kestrane {

UserServices::UserServices(BusService& bus, Settings& settings) {
    std::vector<PinnedHost> hosts = accountHostsFor(settings);
    // Refused settings leave no host and no address: every request is answered as failed.
    const std::string baseUrl = hosts.empty() ? std::string() : accountServiceSettingsFor(settings).baseUrl;
    // The hosts are moved away here, so the check for an empty list that decides baseUrl has to
    // come before.
    rest_ = std::make_unique<RestClient>(std::move(hosts));
    settingsService_ = std::make_unique<SettingsService>(*bus.getAuthTokenProvider(), *rest_, baseUrl,
                                                         deviceIdFor(Utils::readMachineGuid()));
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, settingsService_.get(),
                     &IBusClient::processMessage);
    QObject::connect(settingsService_.get(), &IBusClient::notifyFrontEnd, &bus, &BusService::onSendToRendeval);
    // Carries a changed start option to the Settings object, which must outlive neither
    // connection: Qt drops both when it is destroyed.
    QObject::connect(settingsService_.get(), &SettingsService::startOnLoginChanged, &settings,
                     &Settings::setStartOnLogin);
    QObject::connect(settingsService_.get(), &SettingsService::startInSystrayChanged, &settings,
                     &Settings::setStartInSystray);
}

}  // namespace kestrane
