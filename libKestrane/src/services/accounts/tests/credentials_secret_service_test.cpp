#include "CacheFolder.hpp"
#include "PrivateSecretService.hpp"
#include "kestrane/services/accounts/CredentialsCache.hpp"

#include <gtest/gtest.h>

namespace kestrane::accounts {
namespace credentials_secret_service_test {

using accountstest::CacheFolder;

const StoredCredentials kAlice{"user-1", "alice@example.org", "Bearer", "access.token.value", "refresh-1"};

TEST(CredentialsSecretService, TheKeyLivesInTheSecretServiceWhenOneAnswers) {
    CacheFolder folder;
    accountstest::PrivateSecretService secrets(folder.path / "secrets");
    {
        CredentialsCache cache(folder.cacheFile(), makeDefaultKeyStore(folder.keyFolder()));
        ASSERT_TRUE(cache.save(kAlice));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.keyFolder())) << "no key file beside a Secret Service";
    CredentialsCache restarted(folder.cacheFile(), makeDefaultKeyStore(folder.keyFolder()));
    EXPECT_EQ(restarted.load(), kAlice);

    CredentialsCache withoutTheSecret(folder.cacheFile(), makeFileKeyStore(folder.keyFolder()));
    EXPECT_EQ(withoutTheSecret.load(), std::nullopt) << "the file alone does not open";
}

TEST(CredentialsSecretService, WithoutASessionBusTheKeyFileServes) {
    CacheFolder folder;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> previous = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(connectSecretServiceKeyStore(), nullptr);
    CredentialsCache cache(folder.cacheFile(), makeDefaultKeyStore(folder.keyFolder()));
    EXPECT_TRUE(cache.save(kAlice));
    EXPECT_TRUE(std::filesystem::exists(folder.keyFolder() / "credentials.key"));
    if (previous) ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
}

}  // namespace credentials_secret_service_test
}  // namespace kestrane::accounts
