#pragma once

#include "kestrane/desktop/LocalService.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrane::desktop {

// The built-in local service as this run uses it: none when the settings name a service.
struct LocalServiceRun {
    std::unique_ptr<LocalService> service;
    // The run's one sign-in code at the service, for the user "local-user".
    std::optional<std::string> signInCode;
};

// When the settings name neither a content service (KESTRANE_CDS_HOST) nor an account service
// (KESTRANE_ACCOUNT_BASE_URL, or settings.ini's Account/baseUrl), starts the built-in local service, which
// plays both, in "local-service" of the private runtime folder, and points this program and the agents it
// starts at it through the settings they read from the environment: KESTRANE_CDS_HOST, KESTRANE_CDS_CA_FILE,
// KESTRANE_CDS_PIN, KESTRANE_CDS_API_KEY and KESTRANE_CDS_PARTNER_USER_ID (these two when unset),
// KSTR_CDSA_DOWNLOAD_PATH (when unset: a cache that goes with the service, whose content it is) and the five
// KESTRANE_ACCOUNT_* settings. Run from the package, it serves the package's example voices. A service the
// settings name replaces it: then nothing is started. Called on the main thread before any other thread of
// the program reads the environment. Throws std::runtime_error when the service does not start.
LocalServiceRun startLocalServiceWhereNeeded(const std::filesystem::path& runtimeFolder, const BusAddresses& bus);

}  // namespace kestrane::desktop
