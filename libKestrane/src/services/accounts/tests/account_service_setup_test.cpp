#include "CacheFolder.hpp"
#include "kestrane/services/accounts/AccountServiceSetup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane::accounts {
namespace account_service_setup_test {

using accountstest::CacheFolder;
using accountstest::writeFile;
using ::testing::HasSubstr;

constexpr const char* kPin = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

std::string refusalOf(const AccountServiceSettings& settings) {
    try {
        accountServiceSetup(settings);
        return "";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

TEST(AccountServiceSetup, ReadsTheSecretFromAPrivateFileAndPinsTheHost) {
    CacheFolder folder;
    writeFile(folder.path / "secret", "s3cr3t\n");
    ::chmod((folder.path / "secret").c_str(), 0600);
    const AccountServiceSetup setup =
        accountServiceSetup({"https://127.0.0.1:4443", "client", folder.path / "secret", "", kPin});
    EXPECT_EQ(setup.config.baseUrl, "https://127.0.0.1:4443");
    EXPECT_EQ(setup.config.clientId, "client");
    EXPECT_EQ(setup.config.clientSecret, "s3cr3t");
    EXPECT_EQ(setup.host.hostName, "127.0.0.1:4443");
    EXPECT_EQ(setup.host.trust.pinnedPublicKey, kPin);
    EXPECT_TRUE(setup.host.trust.caPem.empty());
}

TEST(AccountServiceSetup, RefusesWhatWouldWeakenOrMisdirectTheSignIn) {
    CacheFolder folder;
    const std::filesystem::path secret = folder.path / "secret";
    writeFile(secret, "s");
    ::chmod(secret.c_str(), 0600);
    const std::filesystem::path shared = folder.path / "shared";
    writeFile(shared, "s");
    ::chmod(shared.c_str(), 0644);
    const std::filesystem::path empty = folder.path / "empty";
    writeFile(empty, "\n");
    ::chmod(empty.c_str(), 0600);
    const std::filesystem::path huge = folder.path / "huge";
    writeFile(huge, std::string(kMaxClientSecretBytes + 1, 's'));
    ::chmod(huge.c_str(), 0600);
    struct Case {
        AccountServiceSettings settings;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {{"http://127.0.0.1", "c", secret, "", kPin}, "Account/baseUrl"},
        {{"https://host/v1", "c", secret, "", kPin}, "Account/baseUrl"},
        {{"https://user@host", "c", secret, "", kPin}, "Account/baseUrl"},
        {{"https://host:99x", "c", secret, "", kPin}, "Account/baseUrl"},
        {{"https://", "c", secret, "", kPin}, "Account/baseUrl"},
        {{"https://host", "", secret, "", kPin}, "Account/clientId"},
        {{"https://host", "c", shared, "", kPin}, "Account/clientSecretFile must be"},
        {{"https://host", "c", empty, "", kPin}, "Account/clientSecretFile must be"},
        {{"https://host", "c", huge, "", kPin}, "Account/clientSecretFile must be"},
        {{"https://host", "c", folder.path, "", kPin}, "Account/clientSecretFile"},
        {{"https://host", "c", folder.path / "missing", "", kPin}, "Account/clientSecretFile cannot be opened"},
        {{"https://host", "c", secret, "", ""}, "Account/pin must hold"},
        {{"https://host", "c", secret, folder.path / "missing.pem", kPin}, "Account/caFile names no regular file"},
    };
    for (const Case& item : cases) {
        EXPECT_THAT(refusalOf(item.settings), HasSubstr(item.refusal)) << item.settings.baseUrl;
    }
}

}  // namespace account_service_setup_test
}  // namespace kestrane::accounts
