#include "kestrane/desktop/UserServices.hpp"

#include "kestrane/desktop/AccountSetup.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/services/settings/Settings.hpp"
#include "kestrane/services/usersettings/DeviceId.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane {

namespace {

struct AccountEndpoint {
    std::string baseUrl;
    std::vector<PinnedHost> hosts;
};

AccountEndpoint accountEndpointFor(const Settings& settings) {
    const auto configured = accountServiceSettingsFor(settings);
    if (configured.baseUrl.empty())
        return {};
    try {
        return {configured.baseUrl, {accounts::accountHost(configured)}};
    } catch (const std::runtime_error& error) {
        spdlog::error("The account service settings are refused, user settings are unavailable: {}", error.what());
        return {};
    }
}

}  // namespace

UserServices::UserServices(BusService& bus, Settings& settings) {
    AccountEndpoint account = accountEndpointFor(settings);
    rest_ = std::make_unique<RestClient>(std::move(account.hosts));
    settingsService_ = std::make_unique<SettingsService>(*bus.getAuthTokenProvider(), *rest_, account.baseUrl,
                                                         deviceIdFor(Utils::readMachineGuid()));
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, settingsService_.get(),
                     &IBusClient::processMessage);
    QObject::connect(settingsService_.get(), &IBusClient::notifyFrontEnd, &bus, &BusService::onSendToRendeval);
    QObject::connect(settingsService_.get(), &SettingsService::startOnLoginChanged, &settings,
                     &Settings::setStartOnLogin);
    QObject::connect(settingsService_.get(), &SettingsService::startInSystrayChanged, &settings,
                     &Settings::setStartInSystray);
}

}  // namespace kestrane
