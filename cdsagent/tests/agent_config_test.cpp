// The agent's configuration: defaults from the environment, merge patches, the download folder, the
// per-user database key and what is never written to a log.
#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/app/FolderStructure.hpp"
#include "kestrane/cdsagent/app/PerUserDatabaseKey.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kestrane::cdsa {
namespace agent_config_test {

using nlohmann::json;
namespace fs = std::filesystem;

// The tests lay JSON texts over defaults built from the environment and read the result through
// typed getters. A getter converts when it is called, so a value of the wrong type loads without
// complaint and throws only when read. The last tests cover two helpers on the file system: the
// key file, made once and then reused, and the creation of nested folders. Environment variables
// belong to the whole process, so a test sets or clears those it depends on before it builds the
// defaults.
AgentConfig configWith(const std::string& patch) {
    AgentConfig config(buildDefaultConfig(), Environment::kProduction);
    config.loadFromText(patch);
    return config;
}

TEST(AgentConfig, DefaultsHoldTheSixteenKeysAndNoSecret) {
    unsetenv(settings::kApiKey);
    unsetenv(settings::kDbPassPhrase);
    const auto defaults = buildDefaultConfig();
    // A new default key has to be counted here as well.
    EXPECT_EQ(defaults.size(), 16U);
    EXPECT_EQ(defaults.at("apiKey"), "");
    EXPECT_EQ(defaults.at("dbPassPhrase"), "");
    EXPECT_EQ(defaults.at("cacheKey"), "");
    EXPECT_TRUE(defaults.at("cacheItemMaxRAMSize").is_number_unsigned());
    // is_number_integer is also true for unsigned numbers, so the second check is needed to show
    // that the version is stored as signed.
    EXPECT_TRUE(defaults.at("cacheVersion").is_number_integer() && !defaults.at("cacheVersion").is_number_unsigned());
    EXPECT_EQ(defaults.at("brokerPubAddress"), "tcp://127.0.0.1:6001");

    setenv(settings::kApiKey, "from-the-environment", 1);
    // The variable is read when the defaults are built, so they are built again after setting it.
    EXPECT_EQ(AgentConfig(buildDefaultConfig(), Environment::kProduction).apiKey(), "from-the-environment");
    unsetenv(settings::kApiKey);
}

TEST(AgentConfig, MergePatchRules) {
    const auto defaults = AgentConfig(buildDefaultConfig(), Environment::kProduction);
    auto changed = configWith(R"({"cacheVersion": 14})");
    EXPECT_EQ(changed.cacheVersion(), 14);
    // Comparing the whole document shows that the patch touched no other key.
    auto expected = defaults.document();
    expected["cacheVersion"] = 14;
    EXPECT_EQ(changed.document(), expected);

    auto removed = configWith(R"({"cacheKey": null})");
    EXPECT_FALSE(removed.document().contains("cacheKey"));
    // A missing key gives the same type_error as a value of the wrong type, so callers have one
    // kind of exception to expect.
    EXPECT_THROW(removed.cacheKey(), json::type_error);

    auto nested = configWith(R"({"extra": {"a": 1, "b": {"c": 2}}})");
    // Objects merge level by level: b keeps c and gains d, while the null removes a.
    nested.loadFromText(R"({"extra": {"b": {"d": 3}, "a": null}})");
    EXPECT_EQ(nested.document().at("extra"), (json{{"b", {{"c", 2}, {"d", 3}}}}));

    // A patch that is not an object replaces the whole document, defaults included, and from then
    // on the getters throw.
    auto replaced = configWith("[1, 2]");
    EXPECT_EQ(replaced.document(), (json{1, 2}));
    EXPECT_THROW(replaced.apiKey(), json::type_error);

    EXPECT_THROW(configWith(R"({"cacheVersion": 14} // comment)"), json::parse_error);
    EXPECT_THROW(configWith(R"({"cacheVersion": 14} {})"), json::parse_error);
}

TEST(AgentConfig, NumberGettersCutFractionsAndTakeBooleans) {
    // Fractions are cut, not rounded: 13.9 gives 13 and 3.7 gives 3. true counts as 1, but a
    // number written as a string is not converted.
    EXPECT_EQ(configWith(R"({"cacheVersion": 13.9})").cacheVersion(), 13);
    EXPECT_EQ(configWith(R"({"cdsRequestTimeoutMillisecs": true})").cdsRequestTimeoutMillisecs(), 1);
    EXPECT_EQ(configWith(R"({"numberOfRequestsThreads": 3.7})").numberOfRequestsThreads(), 3U);
    EXPECT_THROW(configWith(R"({"cacheVersion": "13"})").cacheVersion(), json::type_error);
    EXPECT_THROW(configWith(R"({"apiKey": 5})").apiKey(), json::type_error);
}

TEST(AgentConfig, ValidationNeedsEverySecretHostAndAddress) {
    setenv(settings::kServiceHost, "https://content.invalid", 1);
    // The broker addresses are missing here because the defaults supply them.
    const std::string complete = R"({"apiKey": "k", "partnerUserID": "p", "cacheKey": "c"})";
    EXPECT_TRUE(configWith(complete).isValid());
    for (const char* key : {"apiKey", "partnerUserID", "cacheKey", "brokerPubAddress", "brokerSubAddress"}) {
        // Starts from a complete configuration each time, so the blanked key is the only reason
        // for the refusal.
        auto config = configWith(complete);
        config.loadFromText(json{{key, ""}}.dump());
        EXPECT_FALSE(config.isValid()) << key;
    }
    auto elsewhere = configWith(complete);
    // The host set above does not serve staging: isValid() reports that as false, while cdsHost()
    // throws.
    elsewhere.setEnvironment(Environment::kStaging);
    EXPECT_FALSE(elsewhere.isValid());
    EXPECT_THROW(elsewhere.cdsHost(), std::runtime_error);
}

TEST(AgentConfig, SecretsAreMaskedInItsLogText) {
    const auto config =
        configWith(R"({"apiKey": "api-secret", "cacheKey": "cache-secret", "dbPassPhrase": "phrase-secret",
                                       "partnerUserID": "partner-secret"})");
    const auto text = config.maskedText();
    for (const char* secret : {"api-secret", "cache-secret", "phrase-secret", "partner-secret"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // Guards against a mask that hides everything: the text must still name the settings.
    EXPECT_NE(text.find("cacheVersion"), std::string::npos);
}

TEST(AgentConfig, DownloadPathFromTheEnvironmentWithForwardSlashes) {
    setenv(settings::kDownloadPath, R"(D:\Data\Cache)", 1);
    EXPECT_EQ(defaultDownloadPath(), "D:/Data/Cache");
    // A variable that is set but empty is taken as it stands, with no fallback to the cache
    // folders.
    setenv(settings::kDownloadPath, "", 1);
    EXPECT_EQ(defaultDownloadPath(), "");
    unsetenv(settings::kDownloadPath);
    // LOCALAPPDATA goes before XDG_CACHE_HOME, as the later check with both set shows, so it has
    // to be cleared for the XDG path to be seen.
    unsetenv("LOCALAPPDATA");
    setenv("XDG_CACHE_HOME", "/home/someone/.cache", 1);
    EXPECT_EQ(defaultDownloadPath(), "/home/someone/.cache/KestraneV3/cache");
    setenv("LOCALAPPDATA", R"(C:\Users\someone\AppData\Local)", 1);
    EXPECT_EQ(defaultDownloadPath(), "C:/Users/someone/AppData/Local/KestraneV3/cache");
    unsetenv("LOCALAPPDATA");
    EXPECT_EQ(buildDefaultConfig().at("downloadPath"), "/home/someone/.cache/KestraneV3/cache");
}

TEST(AgentConfig, FilesMustBeRegularBoundedAndReadable) {
    ScratchFolder scratch;
    AgentConfig config(buildDefaultConfig(), Environment::kProduction);
    std::ofstream(scratch.file("ok.json")) << R"({"cacheVersion": 15})";
    config.loadFromFile(scratch.file("ok.json"));
    EXPECT_EQ(config.cacheVersion(), 15);

    EXPECT_THROW(config.loadFromFile(scratch.file("missing.json")), std::runtime_error);
    EXPECT_THROW(config.loadFromFile(scratch.path()), std::runtime_error);
    {
        // The block closes the stream, so all bytes are on disk before the file is read.
        std::ofstream large(scratch.file("large.json"));
        // The quotes make it valid JSON two bytes over the limit, so only the size can be the
        // reason for refusing it.
        large << '"' << std::string(AgentConfig::kMaxFileSize, 'x') << '"';
    }
    EXPECT_THROW(config.loadFromFile(scratch.file("large.json")), std::runtime_error);
}

TEST(PerUserDatabaseKey, MadeOnceReadableByTheUserOnly) {
    ScratchFolder scratch;
    const auto keyFile = scratch.path() / "data" / "kestrane" / "cdsagent" / "database.key";
    const auto key = loadOrCreateDatabaseKey(keyFile);
    EXPECT_EQ(key.size(), 64U);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The second call must read the stored key; a new one would make caches encrypted under the
    // first unreadable.
    EXPECT_EQ(loadOrCreateDatabaseKey(keyFile), key);
    // Masking with all leaves only the read, write and execute bits: 0600 for the file, 0700 for
    // its folder.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(keyFile.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ScratchFolder other;
    // A second key file gets a different key, so the key is not a fixed value for this user or
    // machine.
    EXPECT_NE(loadOrCreateDatabaseKey(other.path() / "database.key"), key);

    // An emptied key file is an error and is not filled with a new key, which could not open the
    // existing caches.
    std::ofstream(keyFile, std::ios::trunc).flush();
    EXPECT_THROW(loadOrCreateDatabaseKey(keyFile), std::runtime_error);
}

TEST(FolderStructure, ReusesCreatesOrRefuses) {
    ScratchFolder scratch;
    // An existing folder is returned as it is. A regular file in its place or an empty path gives
    // nullopt, not an exception, so the caller must check the result.
    EXPECT_EQ(tryCreateFolderStructure(scratch.path()), scratch.path());
    const auto nested = scratch.path() / "a" / "b" / "c";
    EXPECT_EQ(tryCreateFolderStructure(nested), nested);
    EXPECT_TRUE(fs::is_directory(nested));
    std::ofstream(scratch.file("file")) << "x";
    EXPECT_EQ(tryCreateFolderStructure(scratch.path() / "file"), std::nullopt);
    EXPECT_EQ(tryCreateFolderStructure(""), std::nullopt);
    EXPECT_EQ(toGenericUtf8Path(R"(D:\Data\Cache)"), "D:/Data/Cache");
}

}  // namespace agent_config_test
}  // namespace kestrane::cdsa
