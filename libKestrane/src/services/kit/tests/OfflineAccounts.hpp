#pragma once

#include "kestrane/services/kit/AccountServices.hpp"

#include <filesystem>
#include <memory>

namespace kestrane::kittest {

// Account services with no account service configured, their sign-in kept under `folder` with a key file
// (never the session's keyring).
inline AccountServices offlineAccounts(const std::filesystem::path& folder) {
    AccountServices services;
    services.credentials = std::make_unique<accounts::CredentialsCache>(folder / "PersistCache",
                                                                        accounts::makeFileKeyStore(folder / "keys"));
    return services;
}

}  // namespace kestrane::kittest
