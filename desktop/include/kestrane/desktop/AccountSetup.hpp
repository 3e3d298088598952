#pragma once

#include "kestrane/services/kit/AccountServices.hpp"

namespace kestrane {

class Settings;

// The account services as the user's settings configure them, with the sign-in kept in the data folder
// under a key of the Secret Service (or of a private key file when none answers). Settings that name no
// account service, or one that is refused (logged with the reason), leave sign-in unavailable.
AccountServices accountServicesFor(const Settings& settings);

}  // namespace kestrane
