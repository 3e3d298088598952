// Cache files of older releases, built by SQL in their layouts, carried forward by constructing the
// caches as the agent does (assets first, then resources).
#include "CacheRig.hpp"
#include "LogLines.hpp"

#include "kestrane/cdsagent/data/sqlite/Exception.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <gtest/gtest.h>

namespace kestrane::cdsa::data::cache {
namespace cache_migration_test {

using domain::AssetKey;
using domain::Guid;
using testing::CacheRig;

// The same ids stand as literals in the SQL below and must change together with it. The collection
// depends on the sound; in version 8 both resources name the thumbnail, while the audio file
// belongs to the sound alone.
const Guid kSound = Guid::fromText("11111111-1111-1111-1111-111111111111");
const Guid kCollection = Guid::fromText("22222222-2222-2222-2222-222222222222");
const Guid kThumbnail = Guid::fromText("aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa");
const Guid kAudio = Guid::fromText("bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb");

// The resources table before its playback columns became `options` (versions 8 and 9).
const std::string kResourcesWithPlaybackColumns =
    "CREATE TABLE resources (id TEXT NOT NULL,manifestFormatVersion TEXT NOT NULL,type INTEGER NOT NULL,name TEXT NOT "
    "NULL,"
    "description TEXT NOT NULL,cacheStatus INTEGER NOT NULL,locked INTEGER NOT NULL,duration REAL,custom INTEGER NOT "
    "NULL,volume REAL,"
    "reproductionMode TEXT,muteOtherSounds INTEGER,muteVoice INTEGER,stopOtherSounds INTEGER,loop INTEGER,PRIMARY KEY "
    "(id));"
    "INSERT INTO resources VALUES('11111111-1111-1111-1111-111111111111','1.2.0',1,'Bell','a "
    "bell',3,1,NULL,0,0.5,NULL,NULL,NULL,NULL,1);"
    "INSERT INTO resources VALUES('22222222-2222-2222-2222-222222222222','1.0.0',2,'Pack','a "
    "pack',2,0,3.0,1,NULL,NULL,NULL,NULL,NULL,NULL);";
// Dependencies have no order column in this layout; the version 11 layout below adds orderId.
const std::string kTagsAndDependencies =
    "CREATE TABLE tags (id TEXT NOT NULL,name TEXT NOT NULL,PRIMARY KEY (id, name));"
    "INSERT INTO tags VALUES('11111111-1111-1111-1111-111111111111','ring');"
    "CREATE TABLE dependencies (id TEXT NOT NULL,dependencyId TEXT NOT NULL,PRIMARY KEY (id, dependencyId));"
    "INSERT INTO dependencies VALUES('22222222-2222-2222-2222-222222222222','11111111-1111-1111-1111-111111111111');";
// Version 8 kept the asset manifests in the resources database, one row per resource and asset.
const std::string kAssetsInResourcesDatabase =
    "CREATE TABLE assets (id TEXT NOT NULL,assetId TEXT NOT NULL,assetHash TEXT NOT NULL,updatedAt TEXT NOT NULL,type "
    "INTEGER NOT NULL,"
    "url TEXT NOT NULL,name TEXT NOT NULL,isPrivate INTEGER NOT NULL,synchronized INTEGER NOT NULL,cacheStatus INTEGER "
    "NOT NULL,size INTEGER,"
    "PRIMARY KEY (id, assetId, assetHash));"
    "INSERT INTO assets "
    "VALUES('11111111-1111-1111-1111-111111111111','aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa','h1','2020',0,'u1','thumb."
    "png',0,1,3,NULL);"
    "INSERT INTO assets "
    "VALUES('11111111-1111-1111-1111-111111111111','bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb','h2','2021',3,'u2','bell.wav'"
    ",1,0,3,4);"
    "INSERT INTO assets "
    "VALUES('22222222-2222-2222-2222-222222222222','aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa','h1','2020',0,'u1','thumb."
    "png',0,1,2,NULL);";
const std::string kBlobs =
    "CREATE TABLE assetsBlobs (id TEXT NOT NULL,hash TEXT NOT NULL,size INTEGER NOT NULL,data BLOB NOT NULL,PRIMARY "
    "KEY (id, hash));";
// Only the thumbnail has a payload. Its blob row says 3 bytes while its asset rows leave the size
// NULL, which lets a test watch the size being filled in later.
const std::string kThumbnailBlob =
    "INSERT INTO assetsBlobs VALUES('aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa','h1',3,x'010203');";
// Versions 9 to 11 of the assets database: asset rows that name their resource.
const std::string kAssetsWithResourceId =
    "CREATE TABLE assets (id TEXT NOT NULL,resourceId TEXT NOT NULL,hash TEXT NOT NULL,updatedAt TEXT NOT NULL,type "
    "INTEGER NOT NULL,"
    "url TEXT NOT NULL,name TEXT NOT NULL,isPrivate INTEGER NOT NULL,synchronized INTEGER NOT NULL,cacheStatus INTEGER "
    "NOT NULL,size INTEGER,"
    "PRIMARY KEY (id, hash));"
    "INSERT INTO assets "
    "VALUES('aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa','22222222-2222-2222-2222-222222222222','h1','2020',0,'u1','thumb."
    "png',0,1,2,NULL);"
    "INSERT INTO assets "
    "VALUES('bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb','11111111-1111-1111-1111-111111111111','h2','2021',3,'u2','bell.wav'"
    ",1,0,3,4);";
// Version 11 of the resources database: `options`, dependencies in order, no favourites.
const std::string kResourcesWithOptions =
    "CREATE TABLE resources (id TEXT NOT NULL,manifestFormatVersion TEXT NOT NULL,type INTEGER NOT NULL,name TEXT NOT "
    "NULL,"
    "description TEXT NOT NULL,cacheStatus INTEGER NOT NULL,locked INTEGER NOT NULL,duration REAL,custom INTEGER NOT "
    "NULL,options TEXT,"
    "PRIMARY KEY (id));"
    "INSERT INTO resources VALUES('11111111-1111-1111-1111-111111111111','1.2.0',1,'Bell','a "
    "bell',3,1,0.0,0,'{\"loop\":1,\"volume\":0.5}');"
    "INSERT INTO resources VALUES('22222222-2222-2222-2222-222222222222','1.0.0',2,'Pack','a pack',2,0,3.0,1,'null');"
    "CREATE TABLE tags (id TEXT NOT NULL,name TEXT NOT NULL,PRIMARY KEY (id, name));"
    "INSERT INTO tags VALUES('11111111-1111-1111-1111-111111111111','ring');"
    "CREATE TABLE dependencies (id TEXT NOT NULL,dependencyId TEXT NOT NULL,orderId INTEGER,PRIMARY KEY (id, "
    "dependencyId));"
    "INSERT INTO dependencies VALUES('22222222-2222-2222-2222-222222222222','11111111-1111-1111-1111-111111111111',0);";

// One release as the SQL that builds its resources and assets files, plus the version stamped on
// every file.
struct OldRelease {
    int version;
    std::string resources;
    std::string assets;
};

// The three layouts carry the same sound and collection, so one set of expectations serves them
// all. Version 8 has only a bare id and hash table in the assets file, because its manifests are
// in the resources file; from 9 on they are in the assets file.
const OldRelease kReleases[] = {
    {8, kResourcesWithPlaybackColumns + kTagsAndDependencies + kAssetsInResourcesDatabase,
     "CREATE TABLE assets (id TEXT NOT NULL,hash TEXT NOT NULL,PRIMARY KEY (id, hash));" + kBlobs + kThumbnailBlob},
    {9, kResourcesWithPlaybackColumns + kTagsAndDependencies, kAssetsWithResourceId + kBlobs + kThumbnailBlob},
    {11, kResourcesWithOptions, kAssetsWithResourceId + kBlobs + kThumbnailBlob},
};

// Has to run before the rig starts, since starting is what migrates. Each file is closed again as
// its write ends, so no lock is left behind. The heavy file gets an empty blob table under the
// same version.
void writeOldFiles(const CacheRig& rig, const OldRelease& release) {
    const auto write = [&](const std::filesystem::path& file, const std::string& sql) {
        auto database = rig.open(file);
        database.exec(sql);
        setUserVersion(database, release.version);
    };
    write(rig.resourcesPath(), release.resources);
    write(rig.assetsPath(), release.assets);
    write(rig.heavyPath(), kBlobs);
}

// Returns the first column of the first row; "<no row>" keeps an empty result apart from an empty
// text.
std::string text(SQLite::Database& database, const std::string& sql) {
    SQLite::Statement query(database, sql);
    return query.executeStep() ? query.getColumn(0).getText() : "<no row>";
}

bool hasColumn(SQLite::Database& database, const std::string& table, const std::string& column) {
    SQLite::Statement columns(database, "PRAGMA table_info(" + table + ")");
    while (columns.executeStep()) {
        if (columns.getColumn("name").getText() == column)
            return true;
    }
    return false;
}

TEST(CacheMigration, OldReleasesComeForwardWithTheirRows) {
    for (const auto& release : kReleases) {
        SCOPED_TRACE(release.version);
        CacheRig rig;
        writeOldFiles(rig, release);
        testing::LogLines log;
        rig.start();

        for (const auto& file : {rig.resourcesPath(), rig.assetsPath(), rig.heavyPath()}) {
            auto database = rig.open(file);
            EXPECT_EQ(getUserVersion(database), 13) << file;
        }
        // Each version on the way leaves a backup of both files, the target included: a start from
        // 11 leaves backup11, backup12 and backup13.
        for (int version = release.version; version <= 13; ++version) {
            EXPECT_TRUE(std::filesystem::exists(rig.path("ResourceCache01.backup" + std::to_string(version))))
                << version;
            EXPECT_TRUE(std::filesystem::exists(rig.path("AssetCache01.backup" + std::to_string(version)))) << version;
        }
        EXPECT_EQ(log.count("Finished cache migration for: class kestrane::cdsa::data::cache::SQLiteAssetsCache"), 1);
        EXPECT_EQ(log.count("Finished cache migration for: class kestrane::cdsa::data::cache::SQLiteResourcesCache"),
                  1);

        const auto sound = rig.resources->get(kSound);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->name, "Bell");
        EXPECT_EQ(sound->manifestFormatVersion.toString(), "1.2.0");
        EXPECT_EQ(sound->type, domain::ResourceType::sound);
        EXPECT_EQ(sound->cacheStatus, domain::CacheItemStatus::Ready);
        EXPECT_TRUE(sound->locked);
        EXPECT_FALSE(sound->custom);
        EXPECT_FALSE(sound->favorite);
        // The playback layouts hold NULL here and version 11 holds 0.0; both have to read as 0.
        EXPECT_EQ(sound->duration, 0.0F);
        // Only playback columns with a value become options. The sound had volume 0.5 and loop 1
        // and its other columns were NULL, so exactly two keys result.
        EXPECT_EQ(sound->options, nlohmann::json::parse(R"({"loop":1,"volume":0.5})"));
        EXPECT_EQ(sound->tags, std::vector<std::string>{"ring"});
        // The thumbnail row both resources named went to the one written last (the collection).
        ASSERT_EQ(sound->assets.size(), 1U);
        EXPECT_EQ(sound->assets[0].id, kAudio);
        EXPECT_EQ(sound->assets[0].name, "bell.wav");
        EXPECT_TRUE(sound->assets[0].isPrivate);
        EXPECT_EQ(sound->assets[0].size, 4U);

        const auto collection = rig.resources->get(kCollection);
        ASSERT_TRUE(collection);
        // All of the collection's playback columns were NULL, which gives a null value and not an
        // empty object.
        EXPECT_TRUE(collection->options.is_null());
        EXPECT_EQ(collection->duration, 3.0F);
        EXPECT_TRUE(collection->custom);
        EXPECT_EQ(collection->dependencies, std::vector<Guid>{kSound});
        ASSERT_EQ(collection->assets.size(), 1U);
        EXPECT_EQ(collection->assets[0].id, kThumbnail);
        // This manifest was fetched before any payload was read, so the size is still absent. The
        // read on the next line fills it in, and the manifest then says 3, so the order of these
        // checks matters.
        EXPECT_FALSE(collection->assets[0].size);
        EXPECT_EQ(rig.assets->get(AssetKey{kThumbnail, "h1"})->payload, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(rig.assets->getManifest(AssetKey{kThumbnail, "h1"})->size, 3U);  // recorded on the first read

        auto resources = rig.open(rig.resourcesPath());
        // The stored text itself is compared, so key order and the lack of spaces count, unlike in
        // the parsed comparison above.
        EXPECT_EQ(text(resources, "SELECT options FROM resources WHERE id = '11111111-1111-1111-1111-111111111111'"),
                  R"({"loop":1,"volume":0.5})");
        // Missing options are stored as the JSON text null, not as an SQL NULL.
        EXPECT_EQ(text(resources, "SELECT options FROM resources WHERE id = '22222222-2222-2222-2222-222222222222'"),
                  "null");
        // Reading an SQL NULL as a number gives 0 as well, so the check above cannot tell them
        // apart; the column type shows that a real 0.0 was written.
        EXPECT_EQ(
            text(resources, "SELECT typeof(duration) FROM resources WHERE id = '11111111-1111-1111-1111-111111111111'"),
            "real");
        // The assets table that version 8 kept in this file is gone, and assets_rel now links
        // resources to assets.
        EXPECT_EQ(getTableNames(resources), (ValueSet{"assets_rel", "dependencies", "resources", "tags"}));
        auto assets = rig.open(rig.assetsPath());
        // An asset row no longer names its resource, as the link table does that.
        EXPECT_FALSE(hasColumn(assets, "assets", "resourceId"));
    }
}

TEST(CacheMigration, FilesBelowTheFirstStepAreSkippedStepByStepAndStartEmpty) {
    CacheRig rig;
    // The tables have the version 11 layout but carry the number 7: the stamped version decides
    // which steps apply, not the shape of the tables.
    writeOldFiles(rig, {7, kResourcesWithOptions, kAssetsWithResourceId + kBlobs});
    testing::LogLines log;
    rig.start();
    // The backup is made even though no step can use the file, so the old rows are not lost with
    // the empty start.
    EXPECT_TRUE(std::filesystem::exists(rig.path("ResourceCache01.backup7")));
    // There is one step for each version from 8 to 12, and each must report once that it was
    // passed over.
    for (int version = 8; version <= 12; ++version) {
        EXPECT_EQ(log.count(fmt::format("Skipped cache migration for schema version: {}. Database: {}", version,
                                        rig.resourcesPath().string())),
                  1);
        EXPECT_EQ(log.count(fmt::format("Skipping migration of class kestrane::cdsa::data::cache::SQLiteResourcesCache "
                                        "from version: {} as current "
                                        "cache version is incompatible (7)",
                                        version)),
                  1);
    }
    // The file did hold this sound, so its absence shows that the cache was emptied and not merely
    // left unmigrated.
    EXPECT_FALSE(rig.resources->exists(kSound));
    EXPECT_FALSE(rig.assets->getManifest(AssetKey{kAudio, "h2"}));
}

TEST(CacheMigration, AValidationFailureAtTheLastStepKeepsTheDataAtTheTarget) {
    CacheRig rig;
    // Version 12 with no resource rows: the step from 12 migrates, but its validation wants a row.
    writeOldFiles(rig, {12, kResourcesWithOptions + "DELETE FROM resources;", kAssetsWithResourceId + kBlobs});
    testing::LogLines log;
    rig.start();
    EXPECT_EQ(log.count("Validation failed"), 0);  // dropped, not logged
    // This line is logged only for a run that went through to its end, validation included; the
    // final backup is missing for the same reason.
    EXPECT_EQ(log.count("Finished cache migration for: class kestrane::cdsa::data::cache::SQLiteResourcesCache"), 0);
    EXPECT_FALSE(std::filesystem::exists(rig.path("ResourceCache01.backup13")));
    auto resources = rig.open(rig.resourcesPath());
    // The file carries the target version in spite of the failed validation, and the surviving tag
    // shows that it did not get there by being wiped.
    EXPECT_EQ(getUserVersion(resources), 13);
    EXPECT_EQ(text(resources, "SELECT name FROM tags"), "ring");  // kept, not wiped
}

TEST(CacheMigration, AFailedStepLeavesTheCacheWipedNeverHalfMigrated) {
    CacheRig rig;
    // Two versions of one asset under one resource break the link table's key in the step from 11.
    writeOldFiles(
        rig, {11, kResourcesWithOptions,
              kAssetsWithResourceId + kBlobs + kThumbnailBlob +
                  "INSERT INTO assets "
                  "VALUES('aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa','22222222-2222-2222-2222-222222222222','h9','2020',0,"
                  "'u1','thumb.png',0,1,2,NULL);"});
    // The broken key does not come out of start() as an exception: the collection would need two
    // links to the thumbnail, one for hash h1 and one for h9, and the failed step ends in a wipe.
    rig.start();
    auto assets = rig.open(rig.assetsPath());
    // An emptied cache is given the target version and the current layout, so the next start has
    // nothing to migrate.
    EXPECT_EQ(getUserVersion(assets), 13);
    EXPECT_EQ(text(assets, "SELECT count(*) FROM assets"), "0");
    EXPECT_FALSE(hasColumn(assets, "assets", "resourceId"));
    EXPECT_EQ(text(assets, "SELECT count(*) FROM assetsBlobs"), "0");
    EXPECT_TRUE(std::filesystem::exists(rig.path("AssetCache01.backup11")));
    // The run stopped inside the step from 11, so version 12 was never reached and has no backup.
    EXPECT_FALSE(std::filesystem::exists(rig.path("AssetCache01.backup12")));
}

TEST(CacheMigration, ATargetBeyondTheStepsOrBelowTheFileDropsTheRunAndStartsEmpty) {
    struct Case {
        int fileVersion;
        int target;
        const char* lastBackup;
    };
    // 13 to 14: no step at or above 13 (the range error is dropped); 9 to 11: the steps from 9, 10 and
    // 11 run, the file ends at 12, which is not the target.
    for (const auto& item : {Case{13, 14, "ResourceCache01.backup13"}, Case{9, 11, "ResourceCache01.backup12"}}) {
        CacheRig rig;
        // The resources layout has to suit the stamped version: options for 13, playback columns
        // for 9.
        writeOldFiles(
            rig, {item.fileVersion,
                  item.fileVersion == 13 ? kResourcesWithOptions : kResourcesWithPlaybackColumns + kTagsAndDependencies,
                  kAssetsWithResourceId + kBlobs});
        // The target is read when the caches are built, so it has to be set before start().
        rig.set("cacheVersion", item.target);
        testing::LogLines log;
        rig.start();
        // Shows how far the run got: the file that starts at 9 passes its target of 11 and reaches
        // 12 before the run is dropped.
        EXPECT_TRUE(std::filesystem::exists(rig.path(item.lastBackup))) << item.target;
        EXPECT_FALSE(rig.resources->exists(kSound)) << item.target;
        auto resources = rig.open(rig.resourcesPath());
        // The emptied file is stamped with the configured target, even 14, which no step leads to.
        EXPECT_EQ(getUserVersion(resources), item.target);
        EXPECT_EQ(log.count("Missing 'from' or 'to' schema versions"), 0);
    }
}

TEST(CacheMigration, ABusyDatabaseIsAnErrorAndTheNextStartMigratesIt) {
    CacheRig rig;
    // Version 8 is needed here, because its asset manifests lie in the resources file and the
    // assets step therefore has to read across into it.
    writeOldFiles(rig, kReleases[0]);
    {
        // Another process holds the resources database while the assets step from 8 reads it.
        auto holder = rig.open(rig.resourcesPath());
        // The update changes no value; with the exclusive lock it keeps the file held by an open
        // write until the rollback.
        holder.exec("BEGIN EXCLUSIVE; UPDATE tags SET name = name;");
        try {
            rig.start();
            ADD_FAILURE() << "the caches opened over a locked database";
        } catch (const SQLite::Exception& error) {
            // A lock is reported to the caller, unlike a failed step, which wipes the cache.
            // Wiping here would lose rows that are merely out of reach for a moment.
            EXPECT_TRUE(error.isEnvironmentFailure()) << error.what();
        }
        holder.exec("ROLLBACK;");
    }
    // The same rig starts again with the lock gone. The interrupted start must have left the old
    // files fit for migration, so the result equals that of an undisturbed run: one asset for the
    // sound and the thumbnail's three bytes.
    rig.start();
    ASSERT_TRUE(rig.resources->get(kSound));
    EXPECT_EQ(rig.resources->get(kSound)->assets.size(), 1U);
    EXPECT_EQ(rig.assets->get(AssetKey{kThumbnail, "h1"})->payload, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace cache_migration_test
}  // namespace kestrane::cdsa::data::cache
