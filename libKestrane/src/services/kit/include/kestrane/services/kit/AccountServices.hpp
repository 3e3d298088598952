#pragma once

#include "kestrane/services/accounts/AccountServiceSetup.hpp"
#include "kestrane/services/accounts/CredentialsCache.hpp"

#include <memory>
#include <optional>

namespace kestrane {

// What the bus service's account services need: where the account service is (nothing when none is
// configured: sign-in and flag requests then fail and are answered as failed) and where the sign-in is kept
// across runs.
struct AccountServices {
    std::optional<accounts::AccountServiceSetup> service;
    std::unique_ptr<accounts::CredentialsCache> credentials;
};

}  // namespace kestrane
