// The schema steps of the assets databases, from version 8 to 13; two of them move rows between the
// assets and the resources database.
#include "StepFrame.hpp"

#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"

namespace kestrane::cdsa::data::cache::migration {

using Assets = SQLiteAssetsCache;

template <int N>
class AssetsStep : public StepFrame<N, Assets> {
protected:
    void finish(SQLite::Database& newDatabase) override { setHeavyAssetsVersion(newDatabase, N + 1); }
};

// Steps that change nothing but the version.
template <int N>
class VersionOnlyAssetsStep : public AssetsStep<N> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        return AssetsStep<N>::reachedNextVersion(oldDatabase, newDatabase);
    }

protected:
    void work(SQLite::Database&, SQLite::Database&) override {}
};

namespace {

void bindSize(SQLite::Statement& insert, const SQLite::Statement& row) {
    if (row.getColumn("size").isNull()) {
        insert.bind(":size");
    } else {
        insert.bind(":size", row.getColumn("size").getInt());
    }
}

// The columns both old layouts share with the new `assets` row under the same name.
void bindCommonColumns(SQLite::Statement& insert, const SQLite::Statement& row) {
    insert.bind(":updatedAt", row.getColumn("updatedAt").getText());
    insert.bind(":type", row.getColumn("type").getInt());
    insert.bind(":url", row.getColumn("url").getText());
    insert.bind(":name", row.getColumn("name").getText());
    insert.bind(":isPrivate", row.getColumn("isPrivate").getInt());
    insert.bind(":synchronized", row.getColumn("synchronized").getInt());
    insert.bind(":cacheStatus", row.getColumn("cacheStatus").getInt());
    bindSize(insert, row);
}

}  // namespace

template <>
class MigrationStrategyImpl<8, Assets> : public AssetsStep<8> {
public:
    bool validate(SQLite::Database&, SQLite::Database& newDatabase) override {
        auto resources = openResourcesDatabase(newDatabase);
        return compareTables(resources, newDatabase, "assetId", "id");
    }

protected:
    void work(SQLite::Database&, SQLite::Database& newDatabase) override {
        auto resources = openResourcesDatabase(newDatabase);
        dropTable(newDatabase, "assets");
        createTable(newDatabase, "assets",
                    "id TEXT NOT NULL,resourceId TEXT NOT NULL,hash TEXT NOT NULL,updatedAt TEXT NOT NULL,type INTEGER "
                    "NOT NULL,"
                    "url TEXT NOT NULL,name TEXT NOT NULL,isPrivate INTEGER NOT NULL,synchronized INTEGER NOT NULL,"
                    "cacheStatus INTEGER NOT NULL,size INTEGER,PRIMARY KEY (id, hash)");
        SQLite::Statement insert(
            newDatabase,
            "INSERT OR REPLACE INTO assets(id, resourceId, hash, updatedAt, type, url, name, isPrivate, cacheStatus, "
            "size, synchronized) VALUES(:id, :resourceId, :hash, :updatedAt, :type, :url, :name, :isPrivate, "
            ":cacheStatus, :size, :synchronized)");
        copyRows(resources, "SELECT * FROM assets", [&](const SQLite::Statement& row) {
            insert.bind(":id", row.getColumn("assetId").getText());
            insert.bind(":resourceId", row.getColumn("id").getText());
            insert.bind(":hash", row.getColumn("assetHash").getText());
            bindCommonColumns(insert, row);
            insertOne(insert, newDatabase, 8);
        });
    }
};

template <>
class MigrationStrategyImpl<9, Assets> : public VersionOnlyAssetsStep<9> {};

template <>
class MigrationStrategyImpl<10, Assets> : public VersionOnlyAssetsStep<10> {};

template <>
class MigrationStrategyImpl<11, Assets> : public AssetsStep<11> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        auto resources = openResourcesDatabase(newDatabase);
        const bool sameAssets =
            getUserVersion(newDatabase) == 12 && compareTables(oldDatabase, newDatabase, "id", "id");
        const bool sameLinks = compareColumnValues(oldDatabase, "assets", "resourceId", resources, "assets_rel", "id");
        const bool both = sameAssets && sameLinks;
        // The link table must no longer carry the old column.
        try {
            SQLite::Statement oldColumn(resources, "SELECT resourceId FROM assets_rel");
            return oldColumn.executeStep() ? false : both;
        } catch (const SQLite::Exception& error) {
            return error.getErrorCode() != 0 && both;
        }
    }

protected:
    void work(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        auto resources = openResourcesDatabase(newDatabase);
        dropTable(resources, "assets_rel");
        createTable(resources, "assets_rel",
                    "id TEXT NOT NULL,assetId TEXT NOT NULL,assetHash TEXT NOT NULL,PRIMARY KEY (id, assetId)");
        dropTable(newDatabase, "assets");
        createTable(newDatabase, "assets",
                    "id TEXT NOT NULL,hash TEXT NOT NULL,updatedAt TEXT NOT NULL,type INTEGER NOT NULL,url TEXT NOT "
                    "NULL,name TEXT NOT NULL,"
                    "isPrivate INTEGER NOT NULL,cacheStatus INTEGER NOT NULL,synchronized INTEGER NOT NULL,size "
                    "INTEGER,PRIMARY KEY (id, hash)");
        SQLite::Statement asset(
            newDatabase,
            "INSERT OR REPLACE INTO assets(id, hash, updatedAt, type, url, name, isPrivate, cacheStatus, size, "
            "synchronized) VALUES(:id, :hash, :updatedAt, :type, :url, :name, :isPrivate, :cacheStatus, :size, "
            ":synchronized)");
        SQLite::Statement link(resources,
                               "INSERT INTO assets_rel(id, assetId, assetHash) VALUES(:id, :assetId, :assetHash)");
        copyRows(oldDatabase, "SELECT * FROM assets", [&](const SQLite::Statement& row) {
            asset.bind(":id", row.getColumn("id").getText());
            asset.bind(":hash", row.getColumn("hash").getText());
            bindCommonColumns(asset, row);
            insertOne(asset, newDatabase, 11);
            link.bind(":id", row.getColumn("resourceId").getText());
            link.bind(":assetId", row.getColumn("id").getText());
            link.bind(":assetHash", row.getColumn("hash").getText());
            insertOne(link, resources, 11);
        });
    }
};

template <>
class MigrationStrategyImpl<12, Assets> : public VersionOnlyAssetsStep<12> {};

template <>
StrategySet builtInStrategies<Assets>() {
    return chainOf<Assets, 8, 9, 10, 11, 12>();
}

}  // namespace kestrane::cdsa::data::cache::migration
