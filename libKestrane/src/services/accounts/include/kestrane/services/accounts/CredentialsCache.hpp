#pragma once

#include "kestrane/services/accounts/CredentialsKeyStore.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestrane::accounts {

struct StoredCredentials {
    std::string userId;
    std::string email;
    std::string tokenType;
    std::string accessToken;
    std::string refreshToken;

    bool operator==(const StoredCredentials&) const = default;
};

// The signed-in user's credentials across runs, in one file sealed with AES-256-GCM under a key the key store
// keeps. Content that begins with "{" is the plain form of earlier versions, read once and sealed at the next
// save. Every save replaces the file whole (a temporary file, synced, renamed), so a crash leaves the old or
// the new content. Used from one thread.
class CredentialsCache {
public:
    // The most bytes a cache file may have.
    static constexpr std::uintmax_t kMaxFileBytes = 64U << 10;
    // Where an unreadable file is moved: "<file>.unreadable".
    static constexpr std::string_view kUnreadableSuffix = ".unreadable";

    CredentialsCache(std::filesystem::path file, std::unique_ptr<CredentialsKeyStore> keys);

    // False, with a log line and the old file untouched, when the credentials cannot be written.
    bool save(const StoredCredentials& credentials);
    // Nothing when there is no file. A file that cannot be read whole (unsealed, parsed, every member a text,
    // "userID" present) gives nothing too, and is moved aside so that it never stands in the way of a sign-in.
    std::optional<StoredCredentials> load();
    // Removes the file; logs what happened.
    void remove();

    const std::filesystem::path& file() const { return file_; }

private:
    std::string seal(const std::string& plain);
    std::string unseal(const std::string& sealed);
    void moveAside(const std::string& reason);

    std::filesystem::path file_;
    std::unique_ptr<CredentialsKeyStore> keys_;
};

}  // namespace kestrane::accounts
