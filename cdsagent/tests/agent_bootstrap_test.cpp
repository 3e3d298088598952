// The process-wide registry: what the bootstrap builds, what teardown leaves, and how a damaged cache
// database is told apart from other database errors.
#include "RepositoryStubs.hpp"
#include "kestrane/cdsagent/app/AgentBootstrap.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/app/ServiceTrust.hpp"
#include "kestrane/cdsagent/domain/DatabaseException.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace kestrane::cdsa {
namespace agent_bootstrap_test {

using nlohmann::json;

// The tests start and tear down the agent's process-wide objects through bootstrapAgent, initAgent
// and destroyAgentObjects, then look at the registry's getters. Settings come from environment
// variables plus a JSON configuration, and files go to a scratch folder. A content store factory
// can be passed in, which lets a test count resets or throw a database error at a chosen attempt.
// The counts live in the fixture because the registry owns the repositories and a rebuild replaces
// them. Registry and environment outlast a single test, so the fixture sets its variables anew and
// destroys the agent objects at the end.
struct ResetCounts {
    int resources = 0;
    int assets = 0;
};

class CountingResources final : public testing::ResourceRepositoryStub {
public:
    // Keeps a reference, so the counts must outlive the repository; the fixture's destructor
    // clears the registry before its members go.
    explicit CountingResources(ResetCounts& counts) : counts_(counts) {}
    void reset() override { ++counts_.resources; }

private:
    ResetCounts& counts_;
};

class CountingAssets final : public testing::AssetRepositoryStub {
public:
    explicit CountingAssets(ResetCounts& counts) : counts_(counts) {}
    void reset() override { ++counts_.assets; }

private:
    ResetCounts& counts_;
};

class AgentBootstrap : public ::testing::Test {
protected:
    AgentBootstrap() {
        setenv(settings::kServiceHost, "https://content.invalid", 1);
        setenv(settings::kServicePin, kPin, 1);
        // A value inherited from the shell or an earlier test would otherwise decide whether the
        // bootstrap succeeds.
        unsetenv(settings::kServiceCaFile);
        // Moves the per-user data folder into the scratch folder, so the generated database key
        // does not land in the real home folder.
        setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
    }
    static constexpr const char* kPin = "sha256//YhKJKSzoTt2b5FP18fvpHo7fJYqQCjAa3HWY3tvRMwE=";
    // Runs before scratch and resets are destroyed, while the repositories may still refer to the
    // counts and the caches to their files.
    ~AgentBootstrap() override { destroyAgentObjects(); }

    // A valid configuration whose broker nobody runs: the bus datasource keeps asking into the void.
    AgentConfig config(json patch = json::object()) const {
        AgentConfig config(buildDefaultConfig(), Environment::kProduction);
        config.loadFromText(json{
            {"apiKey", "k"},
            {"partnerUserID", "p"},
            {"cacheKey", "c"},
            {"downloadPath", scratch.file("cache")},
            {"brokerPubAddress", "tcp://127.0.0.1:9"},
            {"brokerSubAddress", "tcp://127.0.0.1:9"},
            {"numberOfRequestsThreads",
             3}}.dump());
        // Merged second, so the caller's values win: a null removes a key set above, and the
        // default empty object changes nothing.
        config.loadFromText(patch.dump());
        return config;
    }

    // Each call makes new repositories that add to the same counts, so resets can be followed
    // across rebuilds. Configuration and folder are ignored and no database is opened. The factory
    // holds this and must not outlive the fixture.
    ContentStoreFactory countingStore() {
        return [this](const AgentConfig&, const std::filesystem::path&) {
            return ContentStore{std::make_unique<CountingResources>(resets), std::make_unique<CountingAssets>(resets)};
        };
    }

    ScratchFolder scratch;
    ResetCounts resets;
};

TEST_F(AgentBootstrap, BuildsEveryObjectAndTeardownClearsThemTwiceHarmlessly) {
    EXPECT_EQ(getExecutor(), nullptr);
    EXPECT_EQ(getBusDatasource(), nullptr);
    // Holds only while no configuration has been installed in this process: teardown keeps the
    // last one, as the end of this test shows, so an earlier bootstrap would leave kProduction
    // here.
    EXPECT_EQ(getAgentConfig().environment(), Environment::kIntegration);
    // The inner catch checks the text and throws again, so that EXPECT_THROW can check the type as
    // well.
    EXPECT_THROW(
        try { resetRepositories(); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Attempt to reset uninitialized repositories");
            throw;
        },
        std::runtime_error);

    bootstrapAgent(config(), countingStore());
    ASSERT_NE(getExecutor(), nullptr);
    EXPECT_EQ(getExecutor()->workerCount(), 3U);
    EXPECT_NE(getBusDatasource(), nullptr);
    EXPECT_NE(getTokenAuthorizer(), nullptr);
    EXPECT_NE(getResourceRepository(), nullptr);
    EXPECT_NE(getCdsConnection(), nullptr);
    EXPECT_NE(getResourceDatasource(), nullptr);
    EXPECT_NE(getAssetDatasource(), nullptr);
    EXPECT_EQ(getAgentConfig().environment(), Environment::kProduction);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "cache"));

    destroyAgentObjects();
    // The second call finds the registry already empty and must cope with that, since the
    // fixture's destructor calls it once more.
    destroyAgentObjects();
    EXPECT_EQ(getExecutor(), nullptr);
    EXPECT_EQ(getBusDatasource(), nullptr);
    EXPECT_EQ(getTokenAuthorizer(), nullptr);
    EXPECT_EQ(getResourceRepository(), nullptr);
    EXPECT_EQ(getAssetRepository(), nullptr);
    EXPECT_EQ(getCdsConnection(), nullptr);
    EXPECT_EQ(getResourceDatasource(), nullptr);
    EXPECT_EQ(getAssetDatasource(), nullptr);
    // The configuration is the one thing checked here that survives teardown.
    EXPECT_EQ(getAgentConfig().environment(), Environment::kProduction);
}

TEST_F(AgentBootstrap, TheServiceTrustComesFromTheSettingsAndPinningIsNeverOff) {
    std::ofstream(scratch.file("ca.pem")) << "-----BEGIN CERTIFICATE-----\n";
    // One byte over the limit, 1048577 in all, so the size alone causes the refusal.
    std::ofstream(scratch.file("huge.pem")) << std::string(kMaxCaFileSize + 1, 'x');
    struct Case {
        const char* pin;
        std::string caFile;
        std::string refusal;  // empty: accepted
    };
    // A null pin stands for an unset variable and an empty one for a variable set to nothing; both
    // are refused with the same text. The bare prefix sha256// fails too, as no hash follows it.
    const std::vector<Case> cases{
        {kPin, "", ""},
        {kPin, scratch.file("ca.pem"), ""},
        {nullptr, "", "KESTRANE_CDS_PIN must hold"},
        {"", "", "KESTRANE_CDS_PIN must hold"},
        {"sha256//", "", "KESTRANE_CDS_PIN must hold"},
        {"/etc/ssl/key.pem", "", "KESTRANE_CDS_PIN must hold"},
        {kPin, scratch.file("missing.pem"), "KESTRANE_CDS_CA_FILE names no regular file"},
        {kPin, scratch.path().string(), "KESTRANE_CDS_CA_FILE names no regular file"},
        {kPin, scratch.file("huge.pem"), "KESTRANE_CDS_CA_FILE names a file larger than 1048576 bytes"},
    };
    for (const auto& item : cases) {
        item.pin != nullptr ? setenv(settings::kServicePin, item.pin, 1) : unsetenv(settings::kServicePin);
        item.caFile.empty() ? unsetenv(settings::kServiceCaFile)
                            : setenv(settings::kServiceCaFile, item.caFile.c_str(), 1);
        // Clears what an accepted case built; otherwise the null check in the catch block would
        // see the previous case's bus datasource.
        destroyAgentObjects();
        try {
            bootstrapAgent(config());
            EXPECT_EQ(item.refusal, "") << "accepted";
            EXPECT_NE(getCdsConnection(), nullptr);
        } catch (const std::runtime_error& error) {
            EXPECT_NE(item.refusal, "") << error.what();
            // rfind from position 0 asks whether the text starts with the refusal, which leaves
            // the rest of the message free. An empty refusal matches any text, so the check before
            // this one is what catches an unexpected error.
            EXPECT_EQ(std::string(error.what()).rfind(item.refusal, 0), 0U) << error.what();
            EXPECT_EQ(getBusDatasource(), nullptr);
        }
    }
}

TEST_F(AgentBootstrap, NoWorkerCountMeansOnePerHardwareThread) {
    bootstrapAgent(config({{"numberOfRequestsThreads", 0}}));
    EXPECT_EQ(getExecutor()->workerCount(), std::thread::hardware_concurrency());
}

TEST_F(AgentBootstrap, ADownloadFolderThatCannotBeMadeStopsIt) {
    // A regular file already has the folder's name, so the folder cannot be created.
    std::ofstream(scratch.file("file")) << "x";
    try {
        bootstrapAgent(config({{"downloadPath", scratch.file("file")}}));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to create downloadPath [\"" + scratch.file("file") + "\"]");
    }
    // The refused start leaves no bus datasource behind.
    EXPECT_EQ(getBusDatasource(), nullptr);
    try {
        bootstrapAgent(config({{"downloadPath", ""}}));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to create downloadPath [\"\"]");
    }
}

TEST_F(AgentBootstrap, AnEmptyCacheKeyBecomesTheUsersOwnKey) {
    // An empty cacheKey does not pass validation, so initAgent has to fill it in before it checks
    // the configuration.
    ASSERT_EQ(initAgent(config({{"cacheKey", ""}})), kInitSuccess);
    const auto key = getAgentConfig().cacheKey();
    EXPECT_EQ(key.size(), 64U);
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "data" / "kestrane" / "cdsagent" / "database.key"));
}

TEST_F(AgentBootstrap, OnlyACorruptedCacheIsWipedAndTheAgentBuiltAgain) {
    // Puts repositories in the registry first, so that a wrong wipe in the busy case below would
    // show in the counts.
    ASSERT_EQ(initAgent(config(), countingStore()), kInitSuccess);

    int attempts = 0;
    // Builds a factory that throws on its first call and works from then on. The attempt counter
    // is shared by reference, so it must be set back to 0 before the next use.
    const auto failingOnce = [&](int code) {
        return [this, &attempts, code](const AgentConfig& agentConfig, const std::filesystem::path& folder) {
            if (attempts++ == 0)
                throw data::cache::DatabaseException(code, "database trouble");
            return countingStore()(agentConfig, folder);
        };
    };
    constexpr int kBusy = 5;
    // A second attempt would have succeeded, so kInitFailed shows that there was none; a busy
    // database may still hold good content.
    EXPECT_EQ(initAgent(config(), failingOnce(kBusy)), kInitFailed);
    EXPECT_EQ(resets.resources, 0);
    EXPECT_EQ(resets.assets, 0);

    attempts = 0;
    // The wipe needs existing repositories, as the next test shows, so a working agent is built
    // again first.
    ASSERT_EQ(initAgent(config(), countingStore()), kInitSuccess);
    // The first attempt throws, the content is reset once, and the second attempt builds the
    // agent.
    EXPECT_EQ(initAgent(config(), failingOnce(data::cache::DatabaseException::kCorrupt)), kInitSuccess);
    EXPECT_EQ(resets.resources, 1);
    EXPECT_EQ(resets.assets, 1);
    EXPECT_NE(getBusDatasource(), nullptr);
}

TEST_F(AgentBootstrap, CorruptionBeforeAnyCacheExistsIsAFailure) {
    // The return type must be written out: a lambda that only throws would be deduced as void and
    // would not convert to the factory type.
    const ContentStoreFactory corrupted = [](const AgentConfig&, const std::filesystem::path&) -> ContentStore {
        throw data::cache::DatabaseException(data::cache::DatabaseException::kNotADatabase, "file is not a database");
    };
    EXPECT_EQ(initAgent(config(), corrupted), kInitFailed);
}

TEST_F(AgentBootstrap, InitialisationResultCodes) {
    EXPECT_EQ(initAgentFromConfigData(std::string("not json"), Environment::kProduction), kInitRefused);
    EXPECT_EQ(initAgentFromConfigData(std::string(R"({"apiKey": ""})"), Environment::kProduction), kInitRefused);
    EXPECT_EQ(initAgentFromConfigPath(scratch.file("missing.json"), Environment::kProduction), kInitRefused);
    // An environment outside the enumeration throws instead of giving a result code.
    EXPECT_THROW(initAgentFromConfigData(std::nullopt, static_cast<Environment>(7)), std::runtime_error);
    // The settings can be read but the folder cannot be made, hence kInitFailed; kInitRefused
    // stands for a configuration that is itself unusable.
    EXPECT_EQ(initAgent(config({{"downloadPath", ""}})), kInitFailed);
    // The null removes the key, and the missing key ends in a result code, not in an exception
    // from the getter.
    EXPECT_EQ(initAgent(config({{"apiKey", nullptr}})), kInitRefused);
}

TEST_F(AgentBootstrap, TheAgentsOwnStoreKeepsEncryptedCachesInTheDownloadFolder) {
    bootstrapAgent(config(), &buildCacheContentStore);
    ASSERT_NE(getResourcesCache(), nullptr);
    ASSERT_NE(getAssetsCache(), nullptr);
    EXPECT_NE(getResourceRepository(), nullptr);
    EXPECT_NE(getAssetRepository(), nullptr);
    domain::ResourceManifest manifest;
    manifest.id = domain::Guid::generate();
    getResourcesCache()->put(manifest.id, manifest);
    for (const char* file : {"ResourceCache01.dat", "AssetCache01.dat", "HeavyAssetCache01.dat"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path() / "cache" / file)) << file;
    }
    // Lets go of the caches before the same files are opened again. The second start uses the same
    // folder and cacheKey, without which the stored manifest could not be read back.
    destroyAgentObjects();
    EXPECT_EQ(getResourcesCache(), nullptr);

    // The next start finds what the last one stored.
    bootstrapAgent(config(), &buildCacheContentStore);
    EXPECT_TRUE(getResourcesCache()->exists(manifest.id));
}

}  // namespace agent_bootstrap_test
}  // namespace kestrane::cdsa
