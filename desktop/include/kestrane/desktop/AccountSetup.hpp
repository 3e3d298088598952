#pragma once

#include "kestrane/services/kit/AccountServices.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <cstdint>
#include <string>
#include <string_view>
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

// The origin ("https://host[:port]", as a browser names a page's origin) of a web address; empty when the
// address is no http or https address with a host.
std::string originOf(std::string_view address);

// The origins whose pages may report sign-ins and purchases to the login channels: the configured account
// service's, then each of the setting "Account/pageOrigins" (separated by commas or blanks). An entry that is
// no bare origin is logged and left out.
std::vector<std::string> accountPageOriginsFor(const Settings& settings);

// The account service's sign-in page: the configured service's root page with the sign-in fragment, or the
// built-in account site's when no account service is configured. With the port the control API listens on
// (0: none yet), its query names it ("?ports=PORT"): the page reports the sign-in to the program there.
std::string signInPageFor(const Settings& settings, std::uint16_t controlPort);

}  // namespace kestrane
