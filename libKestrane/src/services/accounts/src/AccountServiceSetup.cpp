#include "kestrane/services/accounts/AccountServiceSetup.hpp"

#include "kestrane/https/TrustSettings.hpp"
#include "kestrane/services/settings/SecretFile.hpp"
#include "kestrane/services/settings/Settings.hpp"

#include <stdexcept>

namespace kestrane::accounts {

namespace {

constexpr std::string_view kScheme = "https://";

// The host of "https://host[:port]"; throws for anything else.
std::string hostOfBaseUrl(const std::string& baseUrl) {
    const std::string authority = baseUrl.starts_with(kScheme) ? baseUrl.substr(kScheme.size()) : std::string();
    const std::size_t colon = authority.rfind(':');
    const std::string host = colon == std::string::npos ? authority : authority.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    const bool portOk = colon == std::string::npos ||
                        (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos);
    if (host.empty() || !portOk || authority.find_first_of("/?#@\\ ") != std::string::npos) {
        throw std::runtime_error("Account/baseUrl must be https://host[:port] without a path: " + baseUrl);
    }
    return host;
}

}  // namespace

AccountServiceSettings readAccountServiceSettings(const Settings& settings) {
    return {settings.text("Account/baseUrl"), settings.text("Account/clientId"),
            settings.text("Account/clientSecretFile"), settings.text("Account/caFile"), settings.text("Account/pin")};
}

PinnedHost accountHost(const AccountServiceSettings& settings) {
    hostOfBaseUrl(settings.baseUrl);
    return {RestClient::hostAndPortOf(settings.baseUrl),
            https::trustFromSettings("Account/pin", settings.pin, "Account/caFile", settings.caFile)};
}

AccountServiceSetup accountServiceSetup(const AccountServiceSettings& settings) {
    hostOfBaseUrl(settings.baseUrl);
    if (settings.clientId.empty()) throw std::runtime_error("Account/clientId is empty");
    AccountServiceSetup setup;
    setup.config.baseUrl = settings.baseUrl;
    setup.config.clientId = settings.clientId;
    setup.config.clientSecret = readSecretFile("Account/clientSecretFile", settings.clientSecretFile, kMaxClientSecretBytes);
    setup.host = accountHost(settings);
    return setup;
}

}  // namespace kestrane::accounts
