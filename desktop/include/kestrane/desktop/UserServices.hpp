#pragma once

#include "kestrane/services/rest/RestClient.hpp"
#include "kestrane/services/usersettings/SettingsService.hpp"

#include <memory>

namespace kestrane {

class BusService;
class Settings;

// What the user keeps about themselves on the account service: their settings, onboarding use case and key
// binds (over a REST client of their own, pinned to the account host as the settings name it, with the bus
// service's token). The front end's messages reach the settings service from the bus service and its answers
// go back there; a saved start-up preference lands in the local settings. Without an account service (or
// with refused settings, logged) requests go to no host and are answered as failed. Lives on the main thread, after the bus service and before its end.
class UserServices {
public:
    UserServices(BusService& bus, Settings& settings);

    // For the key-binds service, which keeps the user's key binds through it.
    SettingsService& settingsService() { return *settingsService_; }

private:
    std::unique_ptr<RestClient> rest_;
    std::unique_ptr<SettingsService> settingsService_;
};

}  // namespace kestrane
