#include "kestrane/services/accounts/CredentialsKeyStore.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kestrane::accounts {

namespace {

const SecretSchema* keySchema() {
    static const SecretSchema schema = {"org.kestrane.CredentialsKey",
                                        SECRET_SCHEMA_NONE,
                                        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* kApplication = "Kestrane";
constexpr char kHex[] = "0123456789abcdef";

std::string toHex(const CredentialsKey& key) {
    std::string text;
    for (const std::uint8_t byte : key) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

CredentialsKey fromHex(std::string_view text) {
    CredentialsKey key{};
    if (text.size() != key.size() * 2) throw std::runtime_error("The stored credentials key has the wrong length");
    for (std::size_t index = 0; index < key.size(); ++index) {
        int value = 0;
        for (const char digit : text.substr(index * 2, 2)) {
            const char* found = std::char_traits<char>::find(kHex, 16, digit);
            if (found == nullptr) throw std::runtime_error("The stored credentials key is not hexadecimal");
            value = value * 16 + static_cast<int>(found - kHex);
        }
        key[index] = static_cast<std::uint8_t>(value);
    }
    return key;
}

struct LookupResult {
    bool answered = false;
    std::optional<std::string> secret;
};

LookupResult lookup() {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(keySchema(), nullptr, &error, "application", kApplication, nullptr);
    if (error != nullptr) {
        spdlog::debug("No Secret Service for the credentials key: {}", error->message);
        g_error_free(error);
        return {};
    }
    LookupResult result{true, std::nullopt};
    if (secret != nullptr) {
        result.secret = std::string(secret);
        secret_password_free(secret);
    }
    return result;
}

class SecretServiceKeyStore final : public CredentialsKeyStore {
public:
    explicit SecretServiceKeyStore(std::optional<std::string> secret) : secret_(std::move(secret)) {}
    ~SecretServiceKeyStore() override {
        if (secret_) OPENSSL_cleanse(secret_->data(), secret_->size());
    }

    std::optional<CredentialsKey> find() override {
        if (!secret_) secret_ = lookup().secret;
        if (!secret_) return std::nullopt;
        return fromHex(*secret_);
    }

    CredentialsKey create() override {
        CredentialsKey key{};
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
            throw std::runtime_error("No random bytes for the credentials key");
        }
        std::string text = toHex(key);
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                                           "Kestrane credentials key", text.c_str(), nullptr, &error,
                                                           "application", kApplication, nullptr);
        if (!stored || error != nullptr) {
            const std::string reason = error != nullptr ? error->message : "refused";
            if (error != nullptr) g_error_free(error);
            OPENSSL_cleanse(text.data(), text.size());
            throw std::runtime_error("The Secret Service did not store the credentials key: " + reason);
        }
        secret_ = std::move(text);
        return key;
    }

private:
    std::optional<std::string> secret_;
};

}  // namespace

std::unique_ptr<CredentialsKeyStore> connectSecretServiceKeyStore() {
    // Without a session bus, asking for one could start a bus of its own; there is no keyring to reach.
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionBus == nullptr || *sessionBus == '\0') {
        return nullptr;
    }
    LookupResult found = lookup();
    if (!found.answered) {
        return nullptr;
    }
    return std::make_unique<SecretServiceKeyStore>(std::move(found.secret));
}

}  // namespace kestrane::accounts
