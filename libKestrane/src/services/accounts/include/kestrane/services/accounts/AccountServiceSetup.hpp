#pragma once

#include "kestrane/services/accounts/AccountRequests.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <filesystem>
#include <string>

namespace kestrane {
class Settings;
}

namespace kestrane::accounts {

// Where the account service is and how the application proves who it is, as settings.ini's "Account" group
// names them. The client secret is never in the settings file: "clientSecretFile" names a file that only its
// owner may read.
struct AccountServiceSettings {
    std::string baseUrl;
    std::string clientId;
    std::filesystem::path clientSecretFile;
    std::filesystem::path caFile;
    std::string pin;
};

struct AccountServiceSetup {
    AccountsConfig config;
    // The account host with its CA and pin, for the bus service's REST client.
    PinnedHost host;
};

// The most bytes a client secret file may have.
inline constexpr std::uintmax_t kMaxClientSecretBytes = 4096;

AccountServiceSettings readAccountServiceSettings(const Settings& settings);

// The account host with its CA and pin, for the REST clients of the services that call the account service
// with the user's token. Throws std::runtime_error naming the setting as accountServiceSetup does for the base
// URL and the trust settings.
PinnedHost accountHost(const AccountServiceSettings& settings);

// Throws std::runtime_error naming the setting when the base URL is no "https://host[:port]", the client id is
// empty, the secret file is no regular file of this user's of at most kMaxClientSecretBytes that others cannot
// read (or is empty), or the trust settings are refused (https::trustFromSettings).
AccountServiceSetup accountServiceSetup(const AccountServiceSettings& settings);

}  // namespace kestrane::accounts
