#include "kestrane/desktop/AccountSetup.hpp"

#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/services/settings/Settings.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane {

AccountServices accountServicesFor(const Settings& settings) {
    AccountServices services;
    const auto configured = accounts::readAccountServiceSettings(settings);
    if (configured.baseUrl.empty()) {
        spdlog::info("No account service is configured (Account/baseUrl): sign-in is unavailable");
    } else {
        try {
            services.service = accounts::accountServiceSetup(configured);
        } catch (const std::runtime_error& error) {
            spdlog::error("The account service settings are refused, sign-in is unavailable: {}", error.what());
        }
    }
    services.credentials = std::make_unique<accounts::CredentialsCache>(
        Utils::persistCacheDir(), accounts::makeDefaultKeyStore(Utils::appDataDir() / "credentials-key"));
    return services;
}

}  // namespace kestrane
