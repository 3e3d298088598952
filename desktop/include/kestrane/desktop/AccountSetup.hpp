#pragma once

#include "kestrane/services/kit/AccountServices.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <vector>

namespace kestrane {

class Settings;

// Where the account service is for this run: the environment's KESTRANE_ACCOUNT_BASE_URL,
// KESTRANE_ACCOUNT_CLIENT_ID, KESTRANE_ACCOUNT_CLIENT_SECRET_FILE, KESTRANE_ACCOUNT_CA_FILE and
// KESTRANE_ACCOUNT_PIN when the first is set (a development run against a stand-in names it so, leaving the
// user's settings file alone), else settings.ini's "Account" group.
accounts::AccountServiceSettings accountServiceSettingsFor(const Settings& settings);

// The account services as accountServiceSettingsFor configures them, with the sign-in kept in the data folder
// under a key of the Secret Service (or of a private key file when none answers). Settings that name no
// account service, or one that is refused (logged with the reason), leave sign-in unavailable.
AccountServices accountServicesFor(const Settings& settings);

// The account host with the trust the settings give it, so that a REST client reaches the account service;
// none when the settings name no account service or one that is refused (accountServicesFor logs why).
std::vector<PinnedHost> accountHostsFor(const Settings& settings);

}  // namespace kestrane
