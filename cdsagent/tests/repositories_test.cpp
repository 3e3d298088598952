// The repositories over real encrypted caches and a content service that counts its calls.
#include "CacheRig.hpp"
#include "ThrownText.hpp"

#include "kestrane/cdsagent/common/Sha256Hex.hpp"
#include "kestrane/cdsagent/data/repositories/CacheAssetRepository.hpp"
#include "kestrane/cdsagent/data/repositories/CacheResourceRepository.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace kestrane::cdsa::data::repositories {
namespace repositories_test {

using domain::Asset;
using domain::AssetManifest;
using domain::AssetType;
using domain::CacheItemStatus;
using domain::Guid;
using domain::ResourceManifest;
using domain::ResourceType;
using testing::CacheRig;
using testing::thrownText;

// The content service's resources, from a table; every call is counted.
class FakeResourceService : public domain::datasources::IResourceDatasource {
public:
    // The table behind both lookups by id. Tests fill it through offer(), and an id that is absent
    // here is skipped by getResources but makes getResource throw.
    std::map<Guid, ResourceManifest> resources;
    std::vector<ResourceManifest> listed;
    // One entry per getResources(ids) call, holding exactly the ids asked for, so its size counts
    // the calls and its content shows which ids the repository took for misses.
    std::vector<std::vector<Guid>> batches;
    int singleFetches = 0;
    int lists = 0;
    // The id that the creating and importing calls hand back. A test sets it to the id of an
    // offered resource so that the repository's follow-up getResource finds something, or to a new
    // id to make that fetch fail.
    Guid nextId = Guid::generate();
    std::vector<std::string> changes;

    std::vector<ResourceManifest> getAllResources(ResourceType) override {
        ++lists;
        return listed;
    }
    std::vector<ResourceManifest> getAllResources() override {
        ++lists;
        return listed;
    }
    // Answers in the order asked and leaves unknown ids out without an error, so a caller can get
    // fewer manifests than it gave ids.
    std::vector<ResourceManifest> getResources(const std::vector<Guid>& ids) override {
        batches.push_back(ids);
        std::vector<ResourceManifest> found;
        for (const auto& id : ids) {
            if (resources.count(id) != 0)
                found.push_back(resources.at(id));
        }
        return found;
    }
    // The count goes up before the lookup, so a fetch that throws is counted too.
    ResourceManifest getResource(const Guid& id, ResourceType) override {
        ++singleFetches;
        if (resources.count(id) == 0)
            throw std::runtime_error("the service has no such resource");
        return resources.at(id);
    }
    Guid addCustomSound(const domain::CustomSoundRequest&) override { return change("addCustomSound"); }
    void uploadCustomSoundFile(const std::string&, const std::string&) override { change("uploadCustomSoundFile"); }
    void removeResource(const Guid&, const Guid&) override { change("removeResource from collection"); }
    void removeResource(const Guid&, ResourceType) override { change("removeResource"); }
    void updateCustomSound(const domain::CustomSoundUpdate&) override { change("updateCustomSound"); }
    Guid createCustomVoice(const domain::CustomVoiceRequest&) override { return change("createCustomVoice"); }
    void updateCustomVoice(const domain::CustomVoiceUpdate&) override { change("updateCustomVoice"); }
    void modifyVoiceParameters(const domain::VoiceParametersChange&) override { change("modifyVoiceParameters"); }
    void saveFavorite(const std::string&) override { change("saveFavorite"); }
    void deleteFavorite(const std::string&) override { change("deleteFavorite"); }
    Guid addCommunitySoundToCollection(const domain::CommunitySoundToCollectionRequest&) override {
        return change("addCommunitySound");
    }
    Guid importCommunitySound(const Guid&) override { return change("importCommunitySound"); }
    Guid importCustomVoice(std::string_view) override { return change("importCustomVoice"); }
    // Returns the id of the collection it was given instead of nextId, because an image creates no
    // new resource.
    Guid addCustomCollectionImage(const Guid& collectionId, const std::filesystem::path&) override {
        change("addCustomCollectionImage");
        return collectionId;
    }

private:
    // Records the name before anything else can fail, so the order of entries in changes is the
    // order in which the repository called the service. Calls without a result simply drop the
    // returned id.
    Guid change(const char* name) {
        changes.emplace_back(name);
        return nextId;
    }
};

// The content service's files: a payload per URL, and a wrong hash refused as the real one does.
class FakeAssetService : public domain::datasources::IAssetDatasource {
public:
    // Mutable because getAsset is const in the interface and still has to count.
    mutable int downloads = 0;
    bool brokenHash = false;

    // A refused download is counted as well, since the counter moves before brokenHash is looked
    // at. The payload is the URL's own characters, which makes it different for each asset and its
    // size predictable.
    Asset getAsset(const AssetManifest& manifest) const override {
        ++downloads;
        if (brokenHash)
            throw std::runtime_error("the downloaded bytes do not match the hash");
        return {manifest, std::vector<std::uint8_t>(manifest.url.begin(), manifest.url.end())};
    }
};

// Builds a manifest that agrees with FakeAssetService: the name holds the new id, the URL holds
// the name, and the hash is taken over the URL's bytes. The order of the assignments matters, as
// each one is built from those before it.
AssetManifest assetOf(AssetType type, CacheItemStatus status = CacheItemStatus::Miss) {
    AssetManifest manifest;
    manifest.id = Guid::generate();
    manifest.type = type;
    manifest.name = "asset-" + manifest.id.toString() + ".bin";
    manifest.url = "https://content.example/" + manifest.name;
    // The hash of what the fake service serves for it.
    manifest.hash = sha256Hex(std::vector<std::uint8_t>(manifest.url.begin(), manifest.url.end()));
    manifest.cacheStatus = status;
    return manifest;
}

// Gives every resource a new id and leaves cacheStatus at its default, so a manifest made here is
// unknown to the caches until a test stores it.
ResourceManifest resourceOf(ResourceType type, std::vector<Guid> dependencies = {},
                            std::vector<AssetManifest> assets = {}) {
    ResourceManifest manifest;
    manifest.id = Guid::generate();
    manifest.type = type;
    manifest.name = "resource";
    manifest.dependencies = std::move(dependencies);
    manifest.assets = std::move(assets);
    return manifest;
}

// Reduces manifests to their ids in order, so one comparison checks content, order and duplicates
// together.
std::vector<Guid> idsOf(const std::vector<ResourceManifest>& manifests) {
    std::vector<Guid> ids;
    for (const auto& manifest : manifests)
        ids.push_back(manifest.id);
    return ids;
}

class Repositories : public ::testing::Test {
protected:
    // Makes the service know the manifest without touching the cache. The table keeps a copy, so
    // later changes to the caller's manifest need another offer().
    void offer(const ResourceManifest& manifest) { service.resources[manifest.id] = manifest; }

    CacheRig rig;
    // Members are initialised in the order they are declared, and the repositories below
    // dereference rig.resources and rig.assets. The comma expression runs start() in between and
    // yields true as the initialiser; moving this line below the repositories would dereference
    // those pointers before the rig has started.
    bool started = (rig.start(), true);
    FakeResourceService service;
    FakeAssetService files;
    CacheResourceRepository resources{service, *rig.resources, *rig.assets};
    CacheAssetRepository assets{files, *rig.assets};
};

TEST_F(Repositories, CachedLookupsMakeNoServiceCallAndMissesOneBatchedCall) {
    const auto cached = resourceOf(ResourceType::sound);
    const auto first = resourceOf(ResourceType::sound);
    const auto second = resourceOf(ResourceType::voice);
    for (const auto* manifest : {&cached, &first, &second})
        offer(*manifest);

    // The cached copy differs from the offered one in its status alone. Getting Downloading back
    // therefore proves that the answer came from the cache, in addition to the count of fetches
    // staying at 0.
    auto stored = cached;
    stored.cacheStatus = CacheItemStatus::Downloading;
    rig.resources->put(stored.id, stored);
    EXPECT_EQ(resources.getResource(cached.id, ResourceType::sound).cacheStatus, CacheItemStatus::Downloading);
    EXPECT_EQ(service.singleFetches, 0);

    // An empty request must not reach the service either; the check for exactly one batch further
    // down covers this call too.
    EXPECT_TRUE(resources.getResources({}, true).empty());
    const auto unknown = Guid::generate();
    // Cached manifests come first and fetched ones follow in the order asked. For first, cached,
    // unknown, second the result is cached, first, second, so callers can't match results to ids
    // by position.
    const auto found = resources.getResources({first.id, cached.id, unknown, second.id}, false);
    EXPECT_EQ(idsOf(found), (std::vector<Guid>{cached.id, first.id, second.id}));
    ASSERT_EQ(service.batches.size(), 1U);
    // The batch holds the three ids the cache lacked, in their original order, without the cached
    // one.
    EXPECT_EQ(service.batches[0], (std::vector<Guid>{first.id, unknown, second.id}));
    // What the batch brought is stored, while an id the service did not know leaves no row behind.
    EXPECT_TRUE(rig.resources->exists(first.id));
    EXPECT_FALSE(rig.resources->exists(unknown));

    // All three are cached now, so the number of batches stays at 1.
    resources.getResources({first.id, cached.id, second.id}, false);
    EXPECT_EQ(service.batches.size(), 1U);
    // A manifest stored by a batched lookup also serves the lookup of a single resource, which is
    // why singleFetches is still 0.
    const auto fetched = resources.getResource(Guid(first.id), ResourceType::sound);
    EXPECT_EQ(fetched.id, first.id);
    EXPECT_EQ(service.singleFetches, 0);
}

TEST_F(Repositories, DependenciesFollowTheirCollectionsAndACycleStops) {
    const auto member = resourceOf(ResourceType::sound);
    const auto collection = resourceOf(ResourceType::collection, {member.id});
    const auto other = resourceOf(ResourceType::collection, {member.id});
    for (const auto* manifest : {&member, &collection, &other})
        offer(*manifest);

    // With the flag set, the collection comes first and its member after it, although only the
    // collection was asked for.
    EXPECT_EQ(idsOf(resources.getResources({collection.id}, true)), (std::vector<Guid>{collection.id, member.id}));
    service.listed = {collection, other};
    // The member belongs to both collections and is listed once for each: the two listed resources
    // come first, then one copy of the member per collection. Duplicates across collections are
    // kept here.
    EXPECT_EQ(idsOf(resources.getAllResources(ResourceType::collection, true)),
              (std::vector<Guid>{collection.id, other.id, member.id, member.id}));
    // Without the flag the list is returned as the service gave it, with no dependencies added.
    EXPECT_EQ(idsOf(resources.getAllResources()), (std::vector<Guid>{collection.id, other.id}));

    // The cycle has to be closed in two steps, because second needs the id of first before first
    // can name second. Both are offered only after that, since offer() copies.
    auto first = resourceOf(ResourceType::collection);
    auto second = resourceOf(ResourceType::collection, {first.id});
    first.dependencies = {second.id};
    offer(first);
    offer(second);
    // Following first leads to second, which leads back to first. The walk ends there with each of
    // them listed once; without a stop it would never return.
    EXPECT_EQ(idsOf(resources.getResources({first.id}, true)), (std::vector<Guid>{first.id, second.id}));
    service.listed = {first};
    EXPECT_EQ(idsOf(resources.getAllResources(ResourceType::collection, true)),
              (std::vector<Guid>{first.id, second.id}));
}

// A missing icon or thumbnail gives Miss, since the resource can't be shown. If just other types
// such as audio, xml or ai are missing it is UIAvailable, and with nothing missing, or no assets
// at all, it is Ready.
TEST_F(Repositories, CacheStatusDerivation) {
    struct Case {
        const char* what;
        std::vector<AssetManifest> assets;
        CacheItemStatus expected;
    };
    const Case cases[] = {
        {"no asset", {}, CacheItemStatus::Ready},
        {"all ready",
         {assetOf(AssetType::icon, CacheItemStatus::Ready), assetOf(AssetType::audio, CacheItemStatus::Ready)},
         CacheItemStatus::Ready},
        {"only audio missing",
         {assetOf(AssetType::thumbnail, CacheItemStatus::Ready), assetOf(AssetType::audio)},
         CacheItemStatus::UIAvailable},
        {"xml and ai missing", {assetOf(AssetType::xml), assetOf(AssetType::ai)}, CacheItemStatus::UIAvailable},
        {"icon missing",
         {assetOf(AssetType::icon), assetOf(AssetType::audio, CacheItemStatus::Ready)},
         CacheItemStatus::Miss},
        {"thumbnail missing", {assetOf(AssetType::thumbnail)}, CacheItemStatus::Miss},
    };
    for (const auto& item : cases) {
        // Each manifest has a new id that the cache has never seen, so the result depends on the
        // listed assets alone and not on a stored status.
        auto manifest = resourceOf(ResourceType::sound, {}, item.assets);
        resources.updateCacheStatus(manifest);
        EXPECT_EQ(manifest.cacheStatus, item.expected) << item.what;
    }

    // A cached resource whose assets the cache sees as they are keeps its own status...
    auto cachedAsset = assetOf(AssetType::icon);
    // The icon is missing, so a status derived from the assets would be Miss. Expired in the
    // result can only come from the stored row.
    auto manifest = resourceOf(ResourceType::sound, {}, {cachedAsset});
    manifest.cacheStatus = CacheItemStatus::Expired;
    rig.resources->put(manifest.id, manifest);
    auto fresh = manifest;
    fresh.cacheStatus = CacheItemStatus::Miss;
    resources.updateCacheStatus(fresh);
    EXPECT_EQ(fresh.cacheStatus, CacheItemStatus::Expired);
    // ...until the assets cache knows more: the downloaded icon is Ready with its size.
    rig.assets->put(Asset{cachedAsset, {1, 2, 3, 4}});
    // The payload is stored before the status is set to Ready, and the size is left out of this
    // manifest; the size checked below follows from the four stored bytes.
    rig.assets->setCacheStatus([&] {
        auto ready = cachedAsset;
        ready.cacheStatus = CacheItemStatus::Ready;
        return ready;
    }());
    // The update replaces the resource's status and also refreshes the asset entries inside the
    // manifest, which is where the size of 4 appears.
    resources.updateCacheStatus(fresh);
    EXPECT_EQ(fresh.cacheStatus, CacheItemStatus::Ready);
    EXPECT_EQ(fresh.assets[0].size, 4U);
}

TEST_F(Repositories, ChangesReachTheServiceFirstAndStoreWhatItReturns) {
    const auto sound = resourceOf(ResourceType::sound, {}, {assetOf(AssetType::audio)});
    // The fake returns this id for the new sound, and the repository then fetches the manifest
    // under it.
    service.nextId = sound.id;
    offer(sound);
    // The sound's audio asset is a Miss, which would derive UIAvailable. A sound just added is
    // marked Ready regardless, both in the returned manifest and in the stored one.
    const auto added = resources.addCustomSound({});
    EXPECT_EQ(added.cacheStatus, CacheItemStatus::Ready);  // whatever its assets say
    EXPECT_EQ(rig.resources->get(sound.id)->cacheStatus, CacheItemStatus::Ready);

    // Two cached collections list the sound, so it takes two removals until no collection in the
    // cache refers to it.
    const auto collection = resourceOf(ResourceType::collection, {sound.id});
    const auto other = resourceOf(ResourceType::collection, {sound.id});
    rig.resources->put(collection.id, collection);
    rig.resources->put(other.id, other);
    // The result is false as long as a cached collection still lists the sound. Removing it from
    // the first collection leaves the other one, and removing it from the second gives true and
    // drops the sound from the cache.
    EXPECT_FALSE(resources.deleteFavorite(sound.id.toString()));
    EXPECT_FALSE(resources.removeResource(sound.id, collection.id));
    EXPECT_TRUE(resources.removeResource(sound.id, other.id));
    EXPECT_FALSE(rig.resources->exists(sound.id));
    EXPECT_TRUE(resources.deleteFavorite(sound.id.toString()));

    // The icon file of a new voice goes once the service has the voice.
    const auto voice = resourceOf(ResourceType::voice, {}, {assetOf(AssetType::thumbnail)});
    service.nextId = voice.id;
    offer(voice);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // createCustomVoice runs.
    std::ofstream(rig.path("icon.png")) << "icon";
    domain::CustomVoiceRequest request;
    request.icon = "icon.png";
    // Unlike an added sound, a new voice gets its status from its assets: the thumbnail is
    // missing, so it is Miss.
    EXPECT_EQ(resources.createCustomVoice(request).cacheStatus, CacheItemStatus::Miss);
    EXPECT_FALSE(std::filesystem::exists(rig.path("icon.png")));
    EXPECT_TRUE(resources.removeResource(voice.id, ResourceType::voice));

    // A failing follow-up fetch leaves the cache as it was.
    service.nextId = Guid::generate();
    // The service accepts the import and returns an id it has no resource for, so the fetch after
    // it throws. The change is still recorded below, but no row is stored under that id.
    EXPECT_NE(thrownText([&] { resources.importCustomVoice("snapshot"); }), "");
    EXPECT_FALSE(rig.resources->exists(service.nextId));
    // The full list shows that the service was called each time, including the calls that returned
    // false and the one whose follow-up failed.
    EXPECT_EQ(service.changes,
              (std::vector<std::string>{"addCustomSound", "deleteFavorite", "removeResource from collection",
                                        "removeResource from collection", "deleteFavorite", "createCustomVoice",
                                        "removeResource", "importCustomVoice"}));
}

TEST_F(Repositories, CancellingUploadsNamesTheFilesLeft) {
    for (const char* name : {"one.wav", "three.wav"})
        std::ofstream(rig.path(name)) << "x";
    try {
        // Names are handled in order until one is refused. The first file is already deleted by
        // then, and the exception carries the refused name together with those not yet reached, so
        // a caller can tell what remains.
        resources.cancelFilesUploading({"one.wav", "../two.wav", "three.wav"});
        ADD_FAILURE() << "no failure";
    } catch (const domain::repositories::CancelFilesUploadingException& error) {
        EXPECT_EQ(error.files(), (std::vector<std::string>{"../two.wav", "three.wav"}));
        EXPECT_EQ(std::string(error.what()), "Asset file name is not a plain file name: '../two.wav'");
    }
    EXPECT_FALSE(std::filesystem::exists(rig.path("one.wav")));
    EXPECT_TRUE(std::filesystem::exists(rig.path("three.wav")));
    // A plain name with no file behind it is no failure; cancelling can be repeated.
    resources.cancelFilesUploading({"three.wav", "never-there.wav"});
    EXPECT_FALSE(std::filesystem::exists(rig.path("three.wav")));
}

TEST_F(Repositories, AssetsAreDownloadedOnceThenServedFromTheCache) {
    const auto manifest = assetOf(AssetType::audio);
    const auto first = assets.getAsset(manifest);
    EXPECT_EQ(first.manifest.cacheStatus, CacheItemStatus::Ready);
    EXPECT_EQ(files.downloads, 1);
    // The fake's payload is the URL, so the stored size must equal the length of the URL even
    // though the manifest came without a size.
    EXPECT_EQ(rig.assets->getManifest(manifest.key())->size, manifest.url.size());
    EXPECT_EQ(assets.getAsset(manifest).payload, first.payload);
    EXPECT_EQ(files.downloads, 1);

    // A stored row whose status says otherwise is returned as stored.
    auto downloading = manifest;
    // Only the status of the row changes while its payload stays, so the asset is served from the
    // cache with Downloading and not downloaded again.
    downloading.cacheStatus = CacheItemStatus::Downloading;
    rig.assets->setCacheStatus(downloading);
    EXPECT_EQ(assets.getAsset(manifest).manifest.cacheStatus, CacheItemStatus::Downloading);

    // A row without its payload is a miss; a download that fails leaves the cache as it was.
    const auto listed = assetOf(AssetType::thumbnail);
    // Stores the manifest alone. A row is not enough for a hit, so the next getAsset goes to the
    // service.
    rig.assets->putManifest(listed);
    files.brokenHash = true;
    EXPECT_EQ(thrownText([&] { assets.getAsset(listed); }), "the downloaded bytes do not match the hash");
    // The row must equal the manifest in all compared fields, so the failed attempt has neither
    // changed its status nor stored a payload.
    EXPECT_EQ(rig.assets->getManifest(listed.key()), listed);
    EXPECT_FALSE(rig.assets->hasData(listed.key()));
    files.brokenHash = false;
    EXPECT_EQ(assets.getAsset(listed).manifest.cacheStatus, CacheItemStatus::Ready);
    EXPECT_TRUE(rig.assets->hasData(listed.key()));

    // After the reset the first asset has to be downloaded again. The total is 4: the first
    // download, the refused one, its successful repeat and this one.
    assets.reset();
    assets.getAsset(manifest);
    EXPECT_EQ(files.downloads, 4);
}

}  // namespace repositories_test
}  // namespace kestrane::cdsa::data::repositories
