// The compact entries of the resource queries, the built-in collections and the listing's status rule.
#include "ContentFakes.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/handlers/ReplyEntries.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrane::cdsa::domain::messages::handlers {
namespace reply_entries_test {

using namespace kestrane::cdsa::testing;

// The functions under test find the resources cache through the registry, so the fixture installs
// one there. The registry owns it; the pointer here only observes it and is valid until the
// destructor runs.
class ReplyEntries : public ::testing::Test {
protected:
    ReplyEntries() {
        auto owned = std::make_unique<MemoryResourcesCache>();
        // Taken before the move, which leaves owned empty.
        cache = owned.get();
        registry::installResourcesCache(std::move(owned));
    }
    // Clears the registry so that no later test works on this test's records.
    ~ReplyEntries() override { registry::installResourcesCache(nullptr); }

    MemoryResourcesCache* cache = nullptr;
};

TEST_F(ReplyEntries, EachResourceTypeWritesItsOwnMembers) {
    struct Case {
        ResourceType type;
        nlohmann::json options;
        // Merged over the members common to the three types, so a case states only what its type
        // adds.
        nlohmann::json expectedExtra;
    };
    const nlohmann::json parameters{{"pitch", 3}};
    // A sound writes its duration and its options whole. A voice writes the parameters alone and
    // drops "other"; options that are an array instead of an object add nothing and must not
    // throw. A collection adds nothing even when parameters are present.
    const std::vector<Case> cases{
        {ResourceType::sound, {{"loop", true}}, {{"duration", 0.0}, {"options", {{"loop", true}}}}},
        {ResourceType::voice, {{"parameters", parameters}, {"other", 1}}, {{"parameters", parameters}}},
        {ResourceType::voice, nlohmann::json::array({1}), nlohmann::json::object()},
        {ResourceType::collection, {{"parameters", parameters}}, nlohmann::json::object()},
    };
    for (const auto& item : cases) {
        auto resource = resourceOf(item.type, "Name", {assetOf(AssetType::icon, "i.png")});
        resource.description = "About";
        resource.tags = {"a", "b"};
        resource.options = item.options;
        resource.favorite = true;
        // The assets stay empty although the resource has an icon: this function writes the bare
        // entry, and appendAssetEntry or resourceEntryWithAssets adds the assets.
        nlohmann::json expected{{"id", resource.id.toString()},
                                {"name", "Name"},
                                {"description", "About"},
                                {"tags", {"a", "b"}},
                                {"assets", nlohmann::json::array()},
                                {"cacheStatus", "Miss"},
                                {"custom", false},
                                {"favorite", true}};
        expected.update(item.expectedExtra);
        EXPECT_EQ(resourceEntryToJson(resource), expected) << item.options.dump();
    }
}

TEST_F(ReplyEntries, OnlyAudioAssetsCarryTheirSynchronization) {
    auto audio = assetOf(AssetType::audio, "s.wav");
    audio.synchronized = true;
    // Comparing the whole object also proves that the cache status and the raw data index are
    // absent here; they come in with appendAssetEntry.
    EXPECT_EQ(assetEntryToJson(audio), (nlohmann::json{{"type", "audio"},
                                                       {"url", audio.url},
                                                       {"id", audio.id.toString()},
                                                       {"hash", audio.hash},
                                                       {"name", "s.wav"},
                                                       {"synchronized", true}}));
    EXPECT_FALSE(assetEntryToJson(assetOf(AssetType::icon, "i.png")).contains("synchronized"));
}

TEST_F(ReplyEntries, AttachedAssetsTravelAsRawDataInAppendOrderAndEmptyOnesAreLeftOut) {
    auto entry = resourceEntryToJson(resourceOf(ResourceType::voice, "V"));
    CDSAMessage reply;
    const auto thumbnail = assetOf(AssetType::thumbnail, "t.png", CacheItemStatus::Ready);
    appendAssetEntry(thumbnail, entry, {1, 2}, reply, Guid::generate(), true, "test");
    // With attaching switched on, an asset without bytes gets neither an entry nor a part. The
    // icon after it therefore receives index 1, not 2, and entries and parts stay in step.
    appendAssetEntry(assetOf(AssetType::xml, "v.xml"), entry, {}, reply, Guid::generate(), true, "test");
    appendAssetEntry(assetOf(AssetType::icon, "i.png"), entry, {3}, reply, Guid::generate(), true, "test");
    ASSERT_EQ(entry["assets"].size(), 2U);
    EXPECT_EQ(entry["assets"][0]["rawDataIndex"], 0);
    EXPECT_EQ(entry["assets"][0]["cacheStatus"], "Ready");
    EXPECT_EQ(entry["assets"][1]["rawDataIndex"], 1);
    EXPECT_EQ(reply.rawData, (std::vector<std::vector<std::uint8_t>>{{1, 2}, {3}}));

    auto plain = resourceEntryToJson(resourceOf(ResourceType::voice, "V"));
    CDSAMessage untouched;
    // With attaching switched off, the same empty bytes no longer matter: the asset is listed,
    // gets no index and leaves the reply's raw data alone.
    appendAssetEntry(assetOf(AssetType::xml, "v.xml"), plain, {}, untouched, Guid::generate(), false, "test");
    EXPECT_EQ(plain["assets"].size(), 1U);
    EXPECT_FALSE(plain["assets"][0].contains("rawDataIndex"));
    EXPECT_TRUE(untouched.rawData.empty());

    // An assets member that is not an array cannot take an entry; the json error reaches the
    // caller instead of the value being overwritten.
    nlohmann::json broken{{"assets", 5}};
    EXPECT_THROW(appendAssetEntry(thumbnail, broken, {}, reply, Guid::generate(), false, "test"),
                 nlohmann::json::type_error);
}

TEST_F(ReplyEntries, ListingRaisesTheStatusInTheCacheButShowsTheOldOne) {
    auto missing = resourceOf(ResourceType::voice, "Miss");
    auto ready = resourceOf(ResourceType::sound, "Ready");
    ready.cacheStatus = CacheItemStatus::Ready;
    cache->put(missing.id, missing);
    cache->put(ready.id, ready);

    // The entry shows the status from before the listing, while the cache already holds the raised
    // one. A second listing read from the cache would show the new status.
    EXPECT_EQ(resourceEntryWithAssets(missing)["cacheStatus"], "Miss");
    EXPECT_EQ(cache->statusOf(missing.id), CacheItemStatus::UIAvailable);
    EXPECT_EQ(missing.cacheStatus, CacheItemStatus::Miss) << "the caller's record keeps its status";
    const auto writes = cache->statusWrites;
    // Ready ranks above UIAvailable, so marking must not lower it. The function returns false and,
    // as the unchanged counter shows, does not write to the cache at all.
    EXPECT_FALSE(markUiAvailable(ready));
    EXPECT_EQ(cache->statusWrites, writes);
    EXPECT_EQ(cache->statusOf(ready.id), CacheItemStatus::Ready);
}

TEST_F(ReplyEntries, CollectionsListTheirVoicesAndSoundsButNoNestedCollection) {
    auto collection = resourceOf(ResourceType::collection, "Mine");
    const auto voice = resourceOf(ResourceType::voice, "V", {assetOf(AssetType::xml, "v.xml")});
    const auto sound = resourceOf(ResourceType::sound, "S");
    const auto nested = resourceOf(ResourceType::collection, "Inner");
    // The resources are passed in mixed order and sorted by type into voices and sounds. The
    // nested collection is skipped without an error.
    const auto entry = collectionEntryWithResources(collection, {nested, sound, voice});
    ASSERT_EQ(entry["voices"].size(), 1U);
    EXPECT_EQ(entry["voices"][0]["assets"][0]["name"], "v.xml");
    ASSERT_EQ(entry["sounds"].size(), 1U);
    EXPECT_EQ(entry["sounds"][0]["name"], "S");

    const auto empty = collectionEntryWithResources(resourceOf(ResourceType::collection, "Empty"), {});
    // Both members exist as empty arrays even when there is nothing to list, so a reader need not
    // test for them.
    EXPECT_EQ(empty["voices"], nlohmann::json::array());
    EXPECT_EQ(empty["sounds"], nlohmann::json::array());
}

TEST_F(ReplyEntries, BuiltInCollectionsHaveFixedIdsAndNames) {
    const auto favorites = favoritesCollection();
    const auto mine = myVoicesCollection();
    // Clients see this id in the full listing, where the Favorites collection carries the same
    // value, so changing it changes the protocol.
    EXPECT_EQ(favorites.id.toString(), "00000000-0000-4000-a000-000000000001");
    EXPECT_EQ(favorites.name, "Favorites");
    EXPECT_EQ(mine.id.toString(), "00000000-0000-4000-a000-000000000002");
    EXPECT_EQ(mine.name, "My Voices");
    EXPECT_EQ(mine.type, ResourceType::collection);
    EXPECT_TRUE(mine.options.is_null());
}

TEST_F(ReplyEntries, ResourceTestsOfTheFullListing) {
    auto voice = resourceOf(ResourceType::voice, "V");
    auto sound = resourceOf(ResourceType::sound, "S");
    auto collection = resourceOf(ResourceType::collection, "C");
    voice.custom = true;
    sound.favorite = true;
    collection.favorite = true;
    EXPECT_TRUE(isCustomVoiceResource(voice));
    // This sound is a favourite but not custom, so it fails on both conditions.
    EXPECT_FALSE(isCustomVoiceResource(sound));
    EXPECT_TRUE(isFavoriteVoiceOrSound(sound));
    // The favourite flag alone is not enough: a collection that carries it is still refused by its
    // type.
    EXPECT_FALSE(isFavoriteVoiceOrSound(collection));
    EXPECT_FALSE(isFavoriteVoiceOrSound(voice));
}

TEST_F(ReplyEntries, ACustomSoundNeedsItsUnsynchronizedAudioFilesInTheDownloadFolder) {
    // The generated id gives each run a folder of its own, so parallel runs do not meet.
    const auto folder = std::filesystem::temp_directory_path() / ("reply-entries-" + Guid::generate().toString());
    std::filesystem::create_directories(folder);
    AgentConfig config(buildDefaultConfig(), Environment::kProduction);
    config.loadFromText(nlohmann::json{{"downloadPath", folder.string()}}.dump());
    registry::installAgentConfig(config);

    // No file is ever written for synced.wav, so the true result at the end shows that
    // synchronized audio is exempt from the check.
    auto synced = assetOf(AssetType::audio, "synced.wav");
    synced.synchronized = true;
    auto sound = resourceOf(ResourceType::sound, "Mine", {synced, assetOf(AssetType::audio, "local.wav")});
    // Neither file exists yet; a sound that is not custom passes without a look at the folder.
    EXPECT_TRUE(hasLocalCustomSoundFiles(sound)) << "not custom";
    sound.custom = true;
    EXPECT_FALSE(hasLocalCustomSoundFiles(sound));
    // The stream closes with this statement, so the file is in place for the next check. It is
    // looked up under the asset's own name.
    std::ofstream(folder / "local.wav") << "RIFF";
    EXPECT_TRUE(hasLocalCustomSoundFiles(sound));

    // The registry is moved off the temporary folder before that folder is deleted.
    registry::installAgentConfig(AgentConfig(buildDefaultConfig(), Environment::kIntegration));
    std::filesystem::remove_all(folder);
}

}  // namespace reply_entries_test
}  // namespace kestrane::cdsa::domain::messages::handlers
