#include "kestrane/desktop/AccountSetup.hpp"

#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/services/settings/Settings.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <stdexcept>

namespace kestrane {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

accounts::AccountServiceSettings accountServiceSettingsFor(const Settings& settings) {
    if (environment("KESTRANE_ACCOUNT_BASE_URL").empty())
        return accounts::readAccountServiceSettings(settings);
    return {environment("KESTRANE_ACCOUNT_BASE_URL"), environment("KESTRANE_ACCOUNT_CLIENT_ID"),
            environment("KESTRANE_ACCOUNT_CLIENT_SECRET_FILE"), environment("KESTRANE_ACCOUNT_CA_FILE"),
            environment("KESTRANE_ACCOUNT_PIN")};
}

AccountServices accountServicesFor(const Settings& settings) {
    AccountServices services;
    const auto configured = accountServiceSettingsFor(settings);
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

std::vector<PinnedHost> accountHostsFor(const Settings& settings) {
    const auto configured = accountServiceSettingsFor(settings);
    if (configured.baseUrl.empty())
        return {};
    try {
        return {accounts::accountHost(configured)};
    } catch (const std::runtime_error&) {
        return {};
    }
}

}  // namespace kestrane
