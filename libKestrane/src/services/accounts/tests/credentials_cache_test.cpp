#include "CacheFolder.hpp"
#include "kestrane/services/accounts/CredentialsCache.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace kestrane::accounts {
namespace credentials_cache_test {

using accountstest::CacheFolder;
using accountstest::contentOf;
using accountstest::writeFile;

const StoredCredentials kAlice{"user-1", "alice@example.org", "Bearer", "access.token.value", "refresh-ü-1"};
const StoredCredentials kBob{"user-2", "bob@example.org", "Bearer", "access.token.other", "refresh-2"};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

CredentialsCache cacheIn(const CacheFolder& folder) {
    return CredentialsCache(folder.cacheFile(), makeFileKeyStore(folder.keyFolder()));
}

TEST(CredentialsCache, RoundTripsSealedInAPrivateFileUnderAPrivateKey) {
    CacheFolder folder;
    CredentialsCache cache = cacheIn(folder);
    EXPECT_EQ(cache.load(), std::nullopt);
    ASSERT_TRUE(cache.save(kAlice));
    EXPECT_EQ(cache.load(), kAlice);
    EXPECT_EQ(cacheIn(folder).load(), kAlice) << "a new run reads what the last one saved";

    const std::string sealed = contentOf(folder.cacheFile());
    for (const std::string& secret : {kAlice.accessToken, kAlice.refreshToken, kAlice.email}) {
        EXPECT_EQ(sealed.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(modeOf(folder.cacheFile()), 0600U);
    EXPECT_EQ(modeOf(folder.keyFolder()), 0700U);
    EXPECT_EQ(modeOf(folder.keyFolder() / "credentials.key"), 0600U);
    EXPECT_EQ(std::filesystem::file_size(folder.keyFolder() / "credentials.key"), 32U);

    ASSERT_TRUE(cache.save(kBob));
    EXPECT_EQ(cache.load(), kBob);
    cache.remove();
    EXPECT_FALSE(std::filesystem::exists(folder.cacheFile()));
    EXPECT_EQ(cache.load(), std::nullopt);
}

TEST(CredentialsCache, ReadsThePlainFormOfEarlierVersionsAndSealsItAtTheNextSave) {
    CacheFolder folder;
    writeFile(folder.cacheFile(),
              R"({"access_token":"","authorization":"legacy.access.token","email":"a@b.c","refresh_token":"r",)"
              R"("token_type":"bearer","userID":"u-7","extra":1})"
              "\nsecond line ignored");
    CredentialsCache cache = cacheIn(folder);
    const std::optional<StoredCredentials> loaded = cache.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (StoredCredentials{"u-7", "a@b.c", "Bearer", "legacy.access.token", "r"}));
    ASSERT_TRUE(cache.save(*loaded));
    EXPECT_NE(contentOf(folder.cacheFile()).front(), '{');
    EXPECT_EQ(contentOf(folder.cacheFile()).find("legacy.access.token"), std::string::npos);
    EXPECT_EQ(cache.load(), loaded);
}

TEST(CredentialsCache, AFileThatCannotBeReadWholeIsMovedAsideAndLoadsNothing) {
    CacheFolder seal;
    ASSERT_TRUE(cacheIn(seal).save(kAlice));
    const std::string sealed = contentOf(seal.cacheFile());
    std::string flipped = sealed;
    flipped[flipped.size() / 2] ^= 0x01;
    struct Case {
        std::string name;
        std::string content;
    };
    const std::vector<Case> cases{
        {"empty", ""},
        {"cut short", sealed.substr(0, sealed.size() - 5)},
        {"one byte changed", flipped},
        {"garbage", std::string(300, '\x7f')},
        {"JSON over several lines", "{\n\"userID\": \"u\"\n}"},
        {"no userID", R"({"email":"a","refresh_token":"r"})"},
        {"userID a number", R"({"userID":5})"},
        {"token a number", R"({"userID":"u","access_token":1})"},
        {"email null", R"({"userID":"u","email":null})"},
        {"larger than the bound", "{" + std::string(CredentialsCache::kMaxFileBytes, ' ') + "}"},
    };
    for (const Case& item : cases) {
        CacheFolder folder;
        std::filesystem::create_directories(folder.keyFolder());
        std::filesystem::copy_file(seal.keyFolder() / "credentials.key", folder.keyFolder() / "credentials.key");
        writeFile(folder.cacheFile(), item.content);
        CredentialsCache cache = cacheIn(folder);
        EXPECT_EQ(cache.load(), std::nullopt) << item.name;
        EXPECT_FALSE(std::filesystem::exists(folder.cacheFile())) << item.name;
        EXPECT_EQ(contentOf(folder.cacheFile().string() + ".unreadable"), item.content) << item.name;
        EXPECT_TRUE(cache.save(kBob)) << item.name;
        EXPECT_EQ(cache.load(), kBob) << item.name;
    }
}

TEST(CredentialsCache, AFileSealedUnderAnotherKeyIsUnreadable) {
    CacheFolder first;
    CacheFolder second;
    ASSERT_TRUE(cacheIn(first).save(kAlice));
    ASSERT_TRUE(cacheIn(second).save(kBob));
    std::filesystem::copy_file(first.cacheFile(), second.cacheFile(), std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(cacheIn(second).load(), std::nullopt);
}

TEST(CredentialsCache, AKeyFileOthersCanReadIsRefused) {
    CacheFolder folder;
    ASSERT_TRUE(cacheIn(folder).save(kAlice));
    std::filesystem::permissions(folder.keyFolder() / "credentials.key", std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    CredentialsCache cache = cacheIn(folder);
    EXPECT_EQ(cache.load(), std::nullopt);
    EXPECT_FALSE(cache.save(kBob)) << "no secret is sealed under a key others may have read";
}

TEST(CredentialsCache, CredentialsThatAreNotUtf8AreRefusedAndTheOldFileStays) {
    CacheFolder folder;
    CredentialsCache cache = cacheIn(folder);
    ASSERT_TRUE(cache.save(kAlice));
    StoredCredentials broken = kBob;
    broken.email = "\xff\xfe";
    EXPECT_FALSE(cache.save(broken));
    EXPECT_EQ(cache.load(), kAlice);
}

// A writer killed at any moment leaves the old or the new credentials, never a broken file.
TEST(CredentialsCache, AKilledWriterLeavesTheOldOrTheNewFile) {
    CacheFolder folder;
    ASSERT_TRUE(cacheIn(folder).save(kAlice));
    for (int round = 0; round < 20; ++round) {
        const std::string before = contentOf(folder.cacheFile());
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            CredentialsCache cache = cacheIn(folder);
            for (int index = 0;; ++index) cache.save(index % 2 == 0 ? kBob : kAlice);
        }
        // Killed once the file has changed at least once, at whatever step the writer is in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (contentOf(folder.cacheFile()) == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        for (int spin = 0; spin < round * 50; ++spin) std::this_thread::yield();
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        const std::optional<StoredCredentials> loaded = cacheIn(folder).load();
        ASSERT_TRUE(loaded == kAlice || loaded == kBob) << "round " << round;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"PersistCache", "keys"})) << "interrupted saves are cleared at the load";
}

}  // namespace credentials_cache_test
}  // namespace kestrane::accounts
