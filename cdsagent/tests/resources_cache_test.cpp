#include "CacheRig.hpp"
#include "ThrownText.hpp"

#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrane::cdsa::data::cache {
namespace resources_cache_test {

using domain::Asset;
using domain::AssetManifest;
using domain::AssetType;
using domain::CacheItemStatus;
using domain::Guid;
using domain::ResourceManifest;
using domain::ResourceType;
using testing::CacheRig;
using testing::thrownText;

ResourceManifest resourceOf(ResourceType type, std::vector<Guid> dependencies = {},
                            std::vector<AssetManifest> assets = {}) {
    ResourceManifest manifest;
    manifest.manifestFormatVersion = *domain::SemanticVersion::parse("2.1.0");
    manifest.id = Guid::generate();
    manifest.type = type;
    manifest.name = "Résonance";
    manifest.description = "a description";
    manifest.dependencies = std::move(dependencies);
    manifest.assets = std::move(assets);
    manifest.cacheStatus = CacheItemStatus::UIAvailable;
    return manifest;
}

AssetManifest assetOf(const std::string& name) {
    AssetManifest manifest;
    manifest.id = Guid::generate();
    manifest.hash = "hash-" + name;
    manifest.type = AssetType::thumbnail;
    manifest.name = name;
    manifest.url = "https://content.example/" + name;
    return manifest;
}

TEST(ResourcesCache, ManifestsComeBackAsStoredAcrossARestart) {
    CacheRig rig;
    rig.start();
    auto manifest = resourceOf(ResourceType::sound, {Guid::generate(), Guid::generate(), Guid::generate()},
                               {assetOf("a.png"), assetOf("b.png")});
    manifest.tags = {"calm", "ünïcode"};
    manifest.locked = true;
    manifest.custom = true;
    manifest.favorite = true;
    manifest.duration = 2.5F;
    manifest.options = {{"volume", 0.5}, {"reproductionMode", "Überlagert ♪"}, {"loop", 1}};
    rig.resources->put(manifest.id, manifest);
    rig.start();
    auto stored = rig.resources->get(manifest.id);
    ASSERT_TRUE(stored);
    // The asset references come back in the database's order, not the list's.
    const auto byHash = [](const AssetManifest& a, const AssetManifest& b) { return a.hash < b.hash; };
    std::sort(stored->assets.begin(), stored->assets.end(), byHash);
    std::sort(manifest.assets.begin(), manifest.assets.end(), byHash);
    EXPECT_EQ(*stored, manifest);
    EXPECT_TRUE(rig.resources->exists(manifest.id));

    // Without duration and options: 0 and null.
    auto bare = resourceOf(ResourceType::voice);
    rig.resources->put(bare.id, bare);
    stored = rig.resources->get(bare.id);
    EXPECT_EQ(stored->duration, 0.0F);
    EXPECT_TRUE(stored->options.is_null());
    EXPECT_EQ(rig.resources->idsByType(ResourceType::voice), std::set<Guid>{bare.id});
    EXPECT_EQ(rig.resources->idsByType(ResourceType::collection), std::set<Guid>{});

    // Options are stored as UTF-8 text, not escaped.
    auto database = rig.open(rig.resourcesPath());
    SQLite::Statement options(database, "SELECT options FROM resources WHERE id = :id");
    options.bind(":id", manifest.id.toString());
    ASSERT_TRUE(options.executeStep());
    EXPECT_EQ(options.getColumn(0).getText(), R"({"loop":1,"reproductionMode":"Überlagert ♪","volume":0.5})");
}

TEST(ResourcesCache, TagsAndDependenciesKeepTheirRules) {
    CacheRig rig;
    rig.start();
    const Guid first = Guid::generate();
    const Guid second = Guid::generate();
    auto manifest = resourceOf(ResourceType::collection, {first, second, first});
    manifest.tags = {"a", "a"};
    rig.resources->put(manifest.id, manifest);
    auto stored = rig.resources->get(manifest.id);
    EXPECT_EQ(stored->tags, std::vector<std::string>{"a"});
    EXPECT_EQ(stored->dependencies, (std::vector<Guid>{second, first}));  // the later position counts
    manifest.dependencies = {second, first};
    rig.resources->put(manifest.id, manifest);
    EXPECT_EQ(rig.resources->get(manifest.id)->dependencies, (std::vector<Guid>{second, first}));
    manifest.dependencies = {first, second};
    rig.resources->put(manifest.id, manifest);
    EXPECT_EQ(rig.resources->get(manifest.id)->dependencies, (std::vector<Guid>{first, second}));

    manifest.cacheStatus = CacheItemStatus::Ready;
    rig.resources->setCacheStatus(manifest);
    EXPECT_EQ(rig.resources->get(manifest.id)->cacheStatus, CacheItemStatus::Ready);
    rig.resources->setCacheStatus(resourceOf(ResourceType::voice));
    EXPECT_FALSE(rig.resources->get(Guid::generate()));
    rig.resources->remove(Guid::generate());
}

TEST(ResourcesCache, RemovingACollectionCascadesAndSharedThingsStay) {
    CacheRig rig;
    rig.start();
    const auto sharedAsset = assetOf("shared.png");
    const auto ownAsset = assetOf("own.png");
    auto onlyInCollection = resourceOf(ResourceType::sound, {}, {ownAsset, sharedAsset});
    auto alsoElsewhere = resourceOf(ResourceType::sound, {}, {sharedAsset});
    auto collection = resourceOf(ResourceType::collection, {onlyInCollection.id, alsoElsewhere.id});
    auto otherCollection = resourceOf(ResourceType::collection, {alsoElsewhere.id});
    for (const auto* manifest : {&onlyInCollection, &alsoElsewhere, &collection, &otherCollection})
        rig.resources->put(manifest->id, *manifest);
    for (const auto& asset : {sharedAsset, ownAsset})
        rig.assets->put(Asset{asset, {1, 2, 3}});

    EXPECT_TRUE(rig.resources->parentsOf(alsoElsewhere.id));
    // Taken out of one collection while another still lists it: only the link goes.
    EXPECT_FALSE(rig.resources->removeDependency(alsoElsewhere.id, collection.id));
    EXPECT_TRUE(rig.resources->exists(alsoElsewhere.id));
    EXPECT_EQ(rig.resources->get(collection.id)->dependencies, std::vector<Guid>{onlyInCollection.id});

    EXPECT_TRUE(rig.resources->removeDependency(collection.id, std::nullopt));
    EXPECT_FALSE(rig.resources->exists(collection.id));
    EXPECT_FALSE(rig.resources->exists(onlyInCollection.id));
    EXPECT_TRUE(rig.resources->exists(alsoElsewhere.id));
    EXPECT_FALSE(rig.assets->hasData(ownAsset.key()));
    EXPECT_TRUE(rig.assets->hasData(sharedAsset.key()));  // still used by the other sound

    EXPECT_TRUE(rig.resources->removeDependency(otherCollection.id, std::nullopt));
    EXPECT_FALSE(rig.resources->parentsOf(alsoElsewhere.id));
    EXPECT_FALSE(rig.resources->exists(alsoElsewhere.id));
    EXPECT_FALSE(rig.assets->hasData(sharedAsset.key()));
    EXPECT_FALSE(rig.resources->removeDependency(Guid::generate(), std::nullopt));
}

TEST(ResourcesCache, ADependencyCycleEndsTheCascade) {
    CacheRig rig;
    rig.start();
    auto first = resourceOf(ResourceType::collection);
    auto second = resourceOf(ResourceType::collection, {first.id});
    first.dependencies = {second.id};
    auto self = resourceOf(ResourceType::collection);
    self.dependencies = {self.id};
    for (const auto* manifest : {&first, &second, &self})
        rig.resources->put(manifest->id, *manifest);
    EXPECT_TRUE(rig.resources->removeDependency(first.id, std::nullopt));
    EXPECT_FALSE(rig.resources->exists(first.id));
    EXPECT_FALSE(rig.resources->exists(second.id));
    EXPECT_TRUE(rig.resources->removeDependency(self.id, std::nullopt));
    EXPECT_FALSE(rig.resources->exists(self.id));
}

TEST(ResourcesCache, UnreadableRowsFailAndAFailedPutKeepsThePreviousManifest) {
    CacheRig rig;
    rig.start();
    const auto manifest = resourceOf(ResourceType::voice);
    rig.resources->put(manifest.id, manifest);
    struct Case {
        const char* update;
        const char* error;
    };
    const Case cases[] = {
        {"UPDATE resources SET manifestFormatVersion = 'one'", "semver::version::from_string invalid version."},
        {"UPDATE resources SET type = 3", "Error new unimplemented kestrane::cdsa::domain::ResourceType"},
        {"UPDATE resources SET cacheStatus = 5", "Error new unimplemented kestrane::cdsa::domain::CacheItemStatus"},
    };
    for (const auto& item : cases) {
        rig.resources->put(manifest.id, manifest);
        auto database = rig.open(rig.resourcesPath());
        database.exec(item.update);
        EXPECT_EQ(thrownText([&] { rig.resources->get(manifest.id); }), item.error);
        rig.resources->reset();
    }

    // Options that cannot be written as JSON: the put fails as a whole.
    rig.resources->put(manifest.id, manifest);
    auto broken = manifest;
    broken.name = "changed";
    broken.options = std::string("\xff\xfe");
    EXPECT_NE(thrownText([&] { rig.resources->put(broken.id, broken); }), "");
    EXPECT_EQ(rig.resources->get(manifest.id)->name, manifest.name);
}

TEST(ResourcesCache, NewerFilesAndFilesOfAnotherKeyStartEmpty) {
    CacheRig rig;
    rig.start();
    const auto manifest = resourceOf(ResourceType::voice);
    rig.resources->put(manifest.id, manifest);
    rig.resources.reset();
    {
        auto database = rig.open(rig.resourcesPath());
        setUserVersion(database, 14);
    }
    rig.start();
    EXPECT_FALSE(rig.resources->exists(manifest.id));
    EXPECT_EQ(rig.resources->version(), 13);

    rig.resources->put(manifest.id, manifest);
    rig.set("cacheKey", "another-key");
    rig.start();
    EXPECT_FALSE(rig.resources->exists(manifest.id));
    auto database = rig.open(rig.resourcesPath());
    EXPECT_EQ(getUserVersion(database), 13);
}

}  // namespace resources_cache_test
}  // namespace kestrane::cdsa::data::cache
