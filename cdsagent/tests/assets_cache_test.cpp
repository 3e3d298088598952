#include "CacheRig.hpp"
#include "LogLines.hpp"
#include "ThrownText.hpp"

#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrane::cdsa::data::cache {
namespace {

using domain::Asset;
using domain::AssetManifest;
using domain::AssetType;
using domain::CacheItemStatus;
using domain::Guid;
using testing::CacheRig;
using testing::thrownText;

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

Asset assetOf(AssetType type, const std::string& name, std::size_t size) {
    std::vector<std::uint8_t> payload(size);
    for (std::size_t index = 0; index < size; ++index)
        payload[index] = static_cast<std::uint8_t>(index * 7 + 3);
    return {manifestOf(type, name), payload};
}

// Blob rows of the version in one database file.
int blobRows(const CacheRig& rig, const std::filesystem::path& file, const AssetManifest& manifest) {
    auto database = rig.open(file);
    SQLite::Statement query(database, "SELECT count(*) FROM assetsBlobs WHERE id = :id AND hash = :hash");
    query.bind(":id", manifest.id.toString());
    query.bind(":hash", manifest.hash);
    query.executeStep();
    return query.getColumn(0).getInt();
}

TEST(AssetsCache, BlobsUpToTheLimitStayInTheAssetsDatabaseLargerOnesGoToTheHeavyOne) {
    CacheRig rig;
    rig.start();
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
    for (const auto type : {AssetType::audio, AssetType::icon, AssetType::ai}) {
        const auto asset = assetOf(type, "payload-" + std::to_string(static_cast<int>(type)) + ".bin", 200000);
        rig.assets->put(asset);
        const auto file = rig.path(asset.manifest.name);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 200000U);
        EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest) + blobRows(rig, rig.heavyPath(), asset.manifest), 0);
        EXPECT_EQ(rig.assets->getManifest(asset.manifest.key())->size, 200000U);
        EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload);

        // A deleted file is a miss, and the row stays until the next put replaces both.
        std::filesystem::remove(file);
        EXPECT_FALSE(rig.assets->hasData(asset.manifest.key()));
        EXPECT_FALSE(rig.assets->get(asset.manifest.key()));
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
    EXPECT_TRUE(rig.assets->hasData(empty.manifest.key()));
    EXPECT_FALSE(rig.assets->get(empty.manifest.key()));
    EXPECT_EQ(rig.assets->getManifest(empty.manifest.key())->size, 0U);
}

TEST(AssetsCache, PayloadFileNamesArePlainNamesInsideTheFolder) {
    CacheRig rig;
    rig.start();
    std::filesystem::create_directory(rig.path("outside"));
    std::filesystem::create_symlink(rig.path("outside") / "target.wav", rig.path("outside") / ".." / "link.wav");
    for (const std::string name : {"../escape.wav", "sub/inner.wav", "/tmp/absolute.wav", "..", "", "link.wav"}) {
        const auto asset = assetOf(AssetType::audio, name, 10);
        EXPECT_NE(thrownText([&] { rig.assets->put(asset); }), "") << name;
        EXPECT_FALSE(rig.assets->getManifest(asset.manifest.key())) << name;
        EXPECT_NE(thrownText([&] { rig.assets->removeFile(name); }), "") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(rig.path("outside") / "target.wav"));
    EXPECT_EQ(thrownText([&] { rig.assets->removeFile("../escape.wav"); }),
              "Asset file name is not a plain file name: '../escape.wav'");
    std::ofstream(rig.path("upload.wav")) << "x";
    EXPECT_TRUE(rig.assets->removeFile("upload.wav"));
    EXPECT_FALSE(rig.assets->removeFile("upload.wav"));
}

TEST(AssetsCache, ChangingTheRamSizeRebalancesBlobsAtTheNextStart) {
    CacheRig rig;
    rig.start();
    const auto asset = assetOf(AssetType::xml, "voice.xml", 50000);
    rig.assets->put(asset);
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest), 1);

    rig.set("cacheItemMaxRAMSize", 40000);
    rig.start();
    EXPECT_EQ(blobRows(rig, rig.assetsPath(), asset.manifest), 0);
    EXPECT_EQ(blobRows(rig, rig.heavyPath(), asset.manifest), 1);
    EXPECT_EQ(rig.assets->get(asset.manifest.key())->payload, asset.payload);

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
    rig.assets->reset();
    EXPECT_FALSE(rig.assets->getManifest(blob.manifest.key()));
    EXPECT_FALSE(rig.assets->get(file.manifest.key()));
    EXPECT_TRUE(std::filesystem::exists(rig.path("sound.wav")));

    rig.assets->put(blob);
    rig.assets.reset();
    rig.resources.reset();
    std::filesystem::remove(rig.heavyPath());
    rig.start();
    EXPECT_FALSE(rig.assets->getManifest(blob.manifest.key()));
    auto heavy = rig.open(rig.heavyPath());
    EXPECT_EQ(getUserVersion(heavy), 13);
}

TEST(AssetsCache, ManifestRowsStatusesAndUnreadableRows) {
    CacheRig rig;
    rig.start();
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
    rig.assets->setCacheStatus(manifestOf(AssetType::xml, "none"));

    // Keys given in order, missing ones skipped; a second version of the same id is its own row.
    auto second = manifest;
    second.hash = "hash-2";
    rig.assets->putManifest(second);
    const auto found = rig.assets->getManifests({second.key(), manifestOf(AssetType::xml, "x").key(), manifest.key()});
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].hash, "hash-2");
    EXPECT_EQ(found[1].hash, "hash-1");

    {
        auto database = rig.open(rig.assetsPath());
        database.exec("UPDATE assets SET type = 7 WHERE hash = 'hash-2'");
    }
    EXPECT_EQ(thrownText([&] { rig.assets->get(second.key()); }),
              "Error new unimplemented kestrane::cdsa::domain::AssetType");
    EXPECT_EQ(thrownText([&] { rig.assets->remove(second.key()); }),
              "Error new unimplemented kestrane::cdsa::domain::AssetType");
}

}  // namespace
}  // namespace kestrane::cdsa::data::cache
