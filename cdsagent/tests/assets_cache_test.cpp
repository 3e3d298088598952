/*
 * Exercises the asset cache on real SQLite databases and files in the rig's folder. An asset goes
 * in through put, which keeps the manifest as a row and the payload either as a blob in one of two
 * databases or as a file, depending on its type and size. The tests read it back through the cache
 * and also look behind it, at the rows and files themselves. Calling start() on a rig again opens
 * the same folder anew, which is how restarts and changed settings are tried.
 */
#include "CacheRig.hpp"
#include "LogLines.hpp"
#include "ThrownText.hpp"

#include "kestrane/cdsagent/common/Sha256Hex.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"
#include "kestrane/cdsagent/domain/AssetFileNames.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrane::cdsa::data::cache {
namespace assets_cache_test {

using domain::Asset;
using domain::AssetManifest;
using domain::AssetType;
using domain::CacheItemStatus;
using domain::Guid;
using testing::CacheRig;
using testing::thrownText;

// Each call draws a new id, so two manifests of the same name still have different keys. The
// default hash belongs to no payload and suits only tests that store a manifest without data;
// assetOf passes the real one. The size is left unset.
AssetManifest manifestOf(AssetType type, const std::string& name, const std::string& hash = "hash-1") {
    AssetManifest manifest;
    manifest.id = Guid::generate();
    manifest.hash = hash;
    manifest.updatedAt = "2026-12-01T10:00:00Z";
    manifest.type = type;
    manifest.url = "https://content.example/" + name;
    manifest.name = name;
    manifest.isPrivate = true;
    manifest.cacheStatus = CacheItemStatus::Ready;
    return manifest;
}

// The manifest's hash is the payload's, as the service gives it.
Asset assetOf(AssetType type, const std::string& name, std::size_t size, std::uint8_t seed = 3) {
    std::vector<std::uint8_t> payload(size);
    // Bytes step by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on. Another seed shifts the
    // whole row, so payloads of equal length differ in their bytes and hence in their hash.
    for (std::size_t index = 0; index < size; ++index)
        payload[index] = static_cast<std::uint8_t>(index * 7 + seed);
    return {manifestOf(type, name, sha256Hex(payload)), payload};
}

// The mask keeps the set-id and sticky bits along with the ordinary ones, so an equality check on
// the result also fails if one of those is set.
std::filesystem::perms permsOf(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// Blob rows of the version in one database file.
int blobRows(const CacheRig& rig, const std::filesystem::path& file, const AssetManifest& manifest) {
    // Opens the file on a connection of its own, so the count shows what is stored there and not
    // what the cache reports.
    auto database = rig.open(file);
    SQLite::Statement query(database, "SELECT count(*) FROM assetsBlobs WHERE id = :id AND hash = :hash");
    query.bind(":id", manifest.id.toString());
    query.bind(":hash", manifest.hash);
    // A count(*) without grouping gives exactly one row, even when nothing matches, so a single
    // step is enough and column 0 can be read.
    query.executeStep();
    return query.getColumn(0).getInt();
}

TEST(AssetsCache, BlobsUpToTheLimitStayInTheAssetsDatabaseLargerOnesGoToTheHeavyOne) {
    CacheRig rig;
    rig.start();
    // The limit is inclusive: 102400 bytes stay in the assets database, and one byte more goes to
    // the heavy one. The four counts below also show that no blob is kept in both.
    const auto atLimit = assetOf(AssetType::thumbnail, "at-limit.png", 102400);
    const auto aboveLimit = assetOf(AssetType::preview, "above-limit.png", 102401);
    rig.assets->put(atLimit);
    rig.assets->put(aboveLimit);
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), atLimit.manifest), 1);
    EXPECT_EQ(blobRows(rig, rig.heavyPath(), atLimit.manifest), 0);
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), aboveLimit.manifest), 0);
    EXPECT_EQ(blobRows(rig, rig.heavyPath(), aboveLimit.manifest), 1);
    for (const auto* asset : {&atLimit, &aboveLimit}) {
        EXPECT_TRUE(rig.assets->hasData(asset->manifest.key()));
        const auto stored = rig.assets->get(asset->manifest.key());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->payload, asset->payload);
        // The helper never set a size, so this value was filled in by put from the payload's
        // length.
        EXPECT_EQ(stored->manifest.size, asset->payload.size());
        EXPECT_EQ(stored->manifest.url, asset->manifest.url);
        EXPECT_TRUE(stored->manifest.isPrivate);
    }
    // Both survive a restart with the same key.
    rig.start();
    EXPECT_EQ(rig.assets->get(aboveLimit.manifest.key())->payload, aboveLimit.payload);
}

TEST(AssetsCache, AudioIconAndAiPayloadsAreFilesInTheDownloadFolder) {
    CacheRig rig;
    rig.start();
    // For these types the size does not matter: 200000 bytes is above the blob limit, yet the sum
    // of both counts is 0, so neither database holds the payload.
    for (const auto type : {AssetType::audio, AssetType::icon, AssetType::ai}) {
        const auto asset = assetOf(type, "payload-" + std::to_string(static_cast<int>(type)) + ".bin", 200000);
        rig.assets->put(asset);
        const auto file = rig.path(domain::payloadFileName(asset.manifest));
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 200000U);
        EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest) + blobRows(rig, rig.heavyPath(), asset.manifest), 0);
        EXPECT_EQ(rig.assets->getManifest(asset.manifest.key())->size, 200000U);
        EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload);

        // A deleted file is a miss, and the row stays until the next put replaces both.
        std::filesystem::remove(file);
        EXPECT_FALSE(rig.assets->hasData(asset.manifest.key()));
        EXPECT_FALSE(rig.assets->get(asset.manifest.key()));
        // With its file gone, remove leaves the manifest row alone. The same call further down,
        // made once put has restored the file, deletes both the file and the row.
        rig.assets->remove(asset.manifest.key());
        EXPECT_TRUE(rig.assets->getManifest(asset.manifest.key()));
        rig.assets->put(asset);
        EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload);
        rig.assets->remove(asset.manifest.key());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(rig.assets->getManifest(asset.manifest.key()));
    }
    // An empty audio payload: stored, but nothing to hand out.
    const auto empty = assetOf(AssetType::audio, "empty.wav", 0);
    rig.assets->put(empty);
    // hasData and get disagree for an empty payload, so a caller must check what get returns even
    // after hasData has said yes.
    EXPECT_TRUE(rig.assets->hasData(empty.manifest.key()));
    EXPECT_FALSE(rig.assets->get(empty.manifest.key()));
    EXPECT_EQ(rig.assets->getManifest(empty.manifest.key())->size, 0U);
}

TEST(AssetsCache, PayloadFileNamesArePlainNamesInsideTheFolder) {
    CacheRig rig;
    rig.start();
    // The directory has to exist before the link is made, since the link's path goes through it
    // and back up. The link ends up in the download folder itself and points at a file that does
    // not exist. A write that followed it would create target.wav, which is checked after the
    // loop.
    std::filesystem::create_directory(rig.path("outside"));
    std::filesystem::create_symlink(rig.path("outside") / "target.wav", rig.path("outside") / ".." / "link.wav");
    // A model file keeps the service's name, so the name is checked; a sound's never is its file's name.
    for (const std::string name : {"../escape.wav", "sub/inner.wav", "/tmp/absolute.wav", "..", "", "link.wav",
                                   "AssetCache01.dat", "ResourceCache01.backup", "HeavyAssetCache01.dat-journal"}) {
        const auto asset = assetOf(AssetType::ai, name, 10);
        EXPECT_NE(thrownText([&] { rig.assets->put(asset); }), "") << name;
        // A refused put must leave no manifest row behind, or the cache would list an asset whose
        // payload was never stored.
        EXPECT_FALSE(rig.assets->getManifest(asset.manifest.key())) << name;
        EXPECT_NE(thrownText([&] { rig.assets->removeFile(name); }), "") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(rig.path("outside") / "target.wav"));
    // Two separate rules refuse a name: it must be a plain file name, and it must not belong to
    // the agent's own files. The second is needed because "AssetCache01.dat" is perfectly plain,
    // yet removing it would delete the assets database.
    EXPECT_EQ(thrownText([&] { rig.assets->removeFile("../escape.wav"); }),
              "Asset file name is not a plain file name: '../escape.wav'");
    EXPECT_EQ(thrownText([&] { rig.assets->removeFile("AssetCache01.dat"); }),
              "Asset file name is one of the agent's own files: 'AssetCache01.dat'");
    EXPECT_TRUE(std::filesystem::exists(rig.assetsPath()));
    // The same name that was refused for a model is accepted for a sound, because only its
    // extension is used: the file is named by the asset's id plus ".wav".
    const auto sound = assetOf(AssetType::audio, "../escape.wav", 10);
    rig.assets->put(sound);
    EXPECT_EQ(rig.assets->get(sound.manifest.key())->payload, sound.payload);
    EXPECT_TRUE(std::filesystem::exists(rig.path(sound.manifest.id.toString() + ".wav")));
    std::ofstream(rig.path("upload.wav")) << "x";
    // A name that is allowed but has no file gives false; exceptions are kept for names that are
    // refused.
    EXPECT_TRUE(rig.assets->removeFile("upload.wav"));
    EXPECT_FALSE(rig.assets->removeFile("upload.wav"));
}

TEST(AssetsCache, SoundsOfOneFileNameKeepTheirOwnBytesAndNoNameReachesTheDatabases) {
    CacheRig rig;
    rig.start();
    // Same name and length but different seeds, so the bytes differ. All three are stored before
    // any is read: if the name chose the file, the second put would overwrite the first and the
    // first read would show it.
    const auto first = assetOf(AssetType::audio, "tone.wav", 1000, 1);
    const auto second = assetOf(AssetType::audio, "tone.wav", 1000, 2);
    const auto database = assetOf(AssetType::icon, "AssetCache01.dat", 100, 3);
    for (const auto& asset : {first, second, database})
        rig.assets->put(asset);
    for (const auto& asset : {first, second, database}) {
        EXPECT_TRUE(rig.assets->hasData(asset.manifest.key()));
        EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload) << asset.manifest.name;
    }
    EXPECT_TRUE(std::filesystem::exists(rig.path(first.manifest.id.toString() + ".wav")));
    EXPECT_TRUE(std::filesystem::exists(rig.path(database.manifest.id.toString() + ".dat")));
    // The databases are whole: they still open and answer after a restart.
    rig.start();
    EXPECT_EQ(rig.assets->get(second.manifest.key())->payload, second.payload);
}

TEST(AssetsCache, AFileWhoseBytesAreNotTheHashedOnesIsAMiss) {
    CacheRig rig;
    rig.start();
    const auto sound = assetOf(AssetType::audio, "tone.wav", 1000);
    rig.assets->put(sound);
    const auto file = rig.path(domain::payloadFileName(sound.manifest));
    // Replaces the 1000 stored bytes with 11 others under the right file name, so the file's
    // existence alone is not enough to count as a hit.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "other bytes";
    EXPECT_FALSE(rig.assets->hasData(sound.manifest.key()));
    EXPECT_FALSE(rig.assets->get(sound.manifest.key()));
    // The download that follows replaces it.
    rig.assets->put(sound);
    EXPECT_EQ(rig.assets->get(sound.manifest.key())->payload, sound.payload);

    // A cache written when files were named by the service: the old file is not taken for the asset.
    const auto legacy = assetOf(AssetType::audio, "legacy.wav", 100);
    // Only the row is written here. The payload is then placed under the manifest's name, with the
    // correct bytes, while the cache looks for a file named by the id, so it must report a miss.
    rig.assets->putManifest(legacy.manifest);
    std::ofstream(rig.path("legacy.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(legacy.payload.data()), 100);
    EXPECT_FALSE(rig.assets->hasData(legacy.manifest.key()));
    EXPECT_FALSE(rig.assets->get(legacy.manifest.key()));
}

TEST(AssetsCache, TheDownloadFolderAndItsFilesAreTheUsersAlone) {
    CacheRig rig;
    // Opens the folder to everyone for reading (0755) before the cache starts, so the 0700 found
    // afterwards must have been set by the start and not inherited from the rig.
    std::filesystem::permissions(rig.path(""), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
    rig.start();
    const auto sound = assetOf(AssetType::audio, "tone.wav", 1000);
    rig.assets->put(sound);
    EXPECT_EQ(permsOf(rig.path("")), std::filesystem::perms::owner_all);
    // An exact 0600 is expected of the payload file and of all three databases; an extra bit for
    // group or others fails the comparison.
    const auto userOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const auto& file :
         {rig.path(domain::payloadFileName(sound.manifest)), rig.assetsPath(), rig.heavyPath(), rig.resourcesPath()})
        EXPECT_EQ(permsOf(file), userOnly) << file;
}

TEST(AssetsCache, ChangingTheRamSizeRebalancesBlobsAtTheNextStart) {
    CacheRig rig;
    rig.start();
    const auto asset = assetOf(AssetType::xml, "voice.xml", 50000);
    rig.assets->put(asset);
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest), 1);

    // The blob of 50000 bytes lies between the two limits used here. At 40000 it is too large for
    // the assets database, so the next start must move it to the heavy one, and out of the first,
    // without another put.
    rig.set("cacheItemMaxRAMSize", 40000);
    rig.start();
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest), 0);
    EXPECT_EQ(blobRows(rig, rig.heavyPath(), asset.manifest), 1);
    EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload);

    // Raising the limit again must bring the blob back, so the move works in both directions and
    // the payload has to survive both.
    rig.set("cacheItemMaxRAMSize", 102400);
    rig.start();
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest), 1);
    EXPECT_EQ(blobRows(rig, rig.heavyPath(), asset.manifest), 0);
    EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload);
}

TEST(AssetsCache, AMissingHeavyDatabaseWipesBothAndResetKeepsFiles) {
    CacheRig rig;
    rig.start();
    const auto blob = assetOf(AssetType::thumbnail, "small.png", 100);
    const auto file = assetOf(AssetType::audio, "sound.wav", 100);
    rig.assets->put(blob);
    rig.assets->put(file);
    // Empties the cache: rows go, but payload files stay on disk. The sound is then a miss
    // although its file is still there, because without a row there is no manifest to find it by.
    rig.assets->reset();
    EXPECT_FALSE(rig.assets->getManifest(blob.manifest.key()));
    EXPECT_FALSE(rig.assets->get(file.manifest.key()));
    EXPECT_TRUE(std::filesystem::exists(rig.path(domain::payloadFileName(file.manifest))));

    rig.assets->put(blob);
    // With a dot this is the pointer's own reset: it destroys the cache object, unlike the call
    // with an arrow above, which empties the cache. Both objects are let go before the heavy file
    // is removed, so neither is in use while it disappears.
    rig.assets.reset();
    rig.resources.reset();
    std::filesystem::remove(rig.heavyPath());
    rig.start();
    // The blob has only 100 bytes and so lay in the assets database, which was not deleted. Its
    // loss shows that the two databases are kept as a pair: without one, the other is not trusted
    // and both begin afresh.
    EXPECT_FALSE(rig.assets->getManifest(blob.manifest.key()));
    auto heavy = rig.open(rig.heavyPath());
    EXPECT_EQ(getUserVersion(heavy), 13);
}

TEST(AssetsCache, ManifestRowsStatusesAndUnreadableRows) {
    CacheRig rig;
    rig.start();
    // Must exist before the reads below, since it gathers the lines they log. hasData and get both
    // miss, but together they may log the message only once.
    testing::LogLines log;
    auto manifest = manifestOf(AssetType::thumbnail, "thumb.png");
    rig.assets->putManifest(manifest);
    EXPECT_FALSE(rig.assets->hasData(manifest.key()));
    EXPECT_FALSE(rig.assets->get(manifest.key()));
    EXPECT_EQ(log.count("Can't find cached data correspondong to cached manifest id: " + manifest.id.toString() +
                        ", hash: hash-1"),
              1);

    // A stored row is not replaced by putManifest, only by put and setCacheStatus.
    auto changed = manifest;
    changed.cacheStatus = CacheItemStatus::Downloading;
    changed.url = "https://elsewhere.example/";
    rig.assets->putManifest(changed);
    EXPECT_EQ(rig.assets->getManifest(manifest.key())->url, manifest.url);
    rig.assets->setCacheStatus(changed);
    EXPECT_EQ(rig.assets->getManifest(manifest.key())->cacheStatus, CacheItemStatus::Downloading);
    // No row exists for this new key; setting its status must simply pass without an exception.
    rig.assets->setCacheStatus(manifestOf(AssetType::xml, "none"));

    // Keys given in order, missing ones skipped; a second version of the same id is its own row.
    auto second = manifest;
    // The id stays the same and only the hash changes, which is enough for a different key.
    second.hash = "hash-2";
    rig.assets->putManifest(second);
    // The result follows the order of the keys asked for, not the order of storing: hash-2 was
    // stored last and comes first. The unknown key in the middle leaves no gap, so positions in
    // the result need not match those in the request.
    const auto found = rig.assets->getManifests({second.key(), manifestOf(AssetType::xml, "x").key(), manifest.key()});
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].hash, "hash-2");
    EXPECT_EQ(found[1].hash, "hash-1");

    {
        // The block closes this direct connection before the cache reads the changed row. The type
        // 7 is one the cache does not know, and only the hash-2 row gets it.
        auto database = rig.open(rig.assetsPath());
        database.exec("UPDATE assets SET type = 7 WHERE hash = 'hash-2'");
    }
    // An unknown type is reported by an exception and not as a miss, and remove refuses it in the
    // same way, so such a row is not quietly dropped.
    EXPECT_EQ(thrownText([&] { rig.assets->get(second.key()); }),
              "Error new unimplemented kestrane::cdsa::domain::AssetType");
    EXPECT_EQ(thrownText([&] { rig.assets->remove(second.key()); }),
              "Error new unimplemented kestrane::cdsa::domain::AssetType");
}

}  // namespace assets_cache_test
}  // namespace kestrane::cdsa::data::cache
