#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace kestrane::accounts {

using CredentialsKey = std::array<std::uint8_t, 32>;

// Where the key that seals the credentials cache lives; the cache itself never holds it.
class CredentialsKeyStore {
public:
    virtual ~CredentialsKeyStore() = default;
    // The stored key; nothing when none is stored. Throws std::runtime_error when one is stored but unusable.
    virtual std::optional<CredentialsKey> find() = 0;
    // A new random key, stored before it is returned. Throws std::runtime_error when it cannot be stored.
    virtual CredentialsKey create() = 0;
};

// The key as a 32-byte file "credentials.key", mode 0600, in a folder of mode 0700 that it creates. A key
// file that is not a regular file of exactly 32 bytes, readable by its owner only, is refused.
std::unique_ptr<CredentialsKeyStore> makeFileKeyStore(std::filesystem::path folder);

// The key as a secret of the session's Secret Service; nothing when no Secret Service answers on the
// session bus.
std::unique_ptr<CredentialsKeyStore> connectSecretServiceKeyStore();

// The Secret Service when it answers, else the key file in `fallbackFolder`.
std::unique_ptr<CredentialsKeyStore> makeDefaultKeyStore(const std::filesystem::path& fallbackFolder);

}  // namespace kestrane::accounts
