#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/sqlite/Savepoint.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane::cdsa::data::cache {

using domain::Guid;
using domain::ResourceManifest;

namespace {

struct TableDefinition {
    const char* name;
    const char* columns;
};

constexpr TableDefinition kTables[] = {
    {"resources",
     "id TEXT NOT NULL,manifestFormatVersion TEXT NOT NULL,type INTEGER NOT NULL,name TEXT NOT NULL,description TEXT "
     "NOT NULL,"
     "cacheStatus INTEGER NOT NULL,locked INTEGER NOT NULL,duration REAL,custom INTEGER NOT NULL,favorite INTEGER NOT "
     "NULL,"
     "options TEXT,PRIMARY KEY (id)"},
    {"tags", "id TEXT NOT NULL,name TEXT NOT NULL,PRIMARY KEY (id, name),FOREIGN KEY(id) REFERENCES resources(id)"},
    {"dependencies",
     "id TEXT NOT NULL,dependencyId TEXT NOT NULL,orderId INTEGER,PRIMARY KEY (id, dependencyId),FOREIGN KEY(id) "
     "REFERENCES resources(id)"},
    {"assets_rel",
     "id TEXT NOT NULL,assetId TEXT NOT NULL,assetHash TEXT NOT NULL,PRIMARY KEY (id, assetId, assetHash),"
     "FOREIGN KEY(id) REFERENCES resources(id)"},
};

SQLite::Statement byId(SQLite::Database& database, const std::string& sql, const Guid& id) {
    SQLite::Statement statement(database, sql);
    statement.bind(":id", id.toString());
    return statement;
}

void insertExactlyOne(SQLite::Statement& statement, const char* failure) {
    if (statement.exec() != 1)
        throw std::runtime_error(failure);
}

std::string versionText(const domain::SemanticVersion& version) {
    if (version.preRelease > agents::bus::PreReleaseKind::None)
        throw std::invalid_argument("semver::version::to_string invalid version.");
    return version.toString();
}

domain::SemanticVersion parseVersion(const std::string& text) {
    const auto version = domain::SemanticVersion::parse(text);
    if (!version)
        throw std::invalid_argument("semver::version::from_string invalid version.");
    return *version;
}

}  // namespace

SQLiteResourcesCache::SQLiteResourcesCache(const AgentConfig& config, const std::filesystem::path& databasePath,
                                           SQLiteAssetsCache& assetsCache, bool migrate,
                                           migration::StrategySet strategies)
    : cacheVersion_(config.cacheVersion()),
      database_(openEncryptedDatabase(databasePath, kOpenOrCreate, config.cacheKey(), true)),
      assetsCache_(assetsCache) {
    if (migrate) {
        spdlog::info("Check if cache migration is needed for: {}", migration::cacheTypeName<SQLiteResourcesCache>());
        CacheBase::migrate(getUserVersion(database_), cacheVersion_, config.cacheKey(),
                           contextFactory<SQLiteResourcesCache>(database_, strategies));
    }
    ensureSchema(false);
}

void SQLiteResourcesCache::ensureSchema(bool force) {
    if (!force)
        force = getUserVersion(database_) != version();
    if (force) {
        spdlog::debug("Resetting resources cache DB");
        addCrashBreadcrumb("Resetting resources cache DB");
        wipeDatabase(database_);
    }
    setPerformancePragmas(database_);
    for (const auto& table : kTables)
        createTable(database_, table.name, table.columns);
    setUserVersion(database_, version());
}

bool SQLiteResourcesCache::exists(const Guid& id) {
    const std::lock_guard lock(mutex_);
    return get(id).has_value();
}

std::optional<ResourceManifest> SQLiteResourcesCache::get(const Guid& id) {
    const std::lock_guard lock(mutex_);
    auto row = byId(database_, "SELECT * FROM resources WHERE id = :id", id);
    if (!row.executeStep())
        return std::nullopt;
    ResourceManifest manifest;
    manifest.id = id;
    manifest.manifestFormatVersion = parseVersion(row.getColumn("manifestFormatVersion").getText());
    manifest.type = domain::enumFromNumber<domain::ResourceType>(row.getColumn("type").getInt64());
    manifest.name = row.getColumn("name").getText();
    manifest.description = row.getColumn("description").getText();
    manifest.custom = row.getColumn("custom").getInt64() != 0;
    manifest.locked = row.getColumn("locked").getInt64() != 0;
    manifest.favorite = row.getColumn("favorite").getInt64() != 0;
    manifest.duration = static_cast<float>(row.getColumn("duration").getDouble());
    manifest.cacheStatus = domain::enumFromNumber<domain::CacheItemStatus>(row.getColumn("cacheStatus").getInt64());
    const auto options = row.getColumn("options").getText();
    if (!options.empty())
        manifest.options = nlohmann::json::parse(options);

    auto tags = byId(database_, "SELECT * FROM tags WHERE id = :id", id);
    while (tags.executeStep())
        manifest.tags.push_back(tags.getColumn("name").getText());

    std::vector<domain::AssetKey> assetKeys;
    auto assets = byId(database_, "SELECT * FROM assets_rel WHERE id = :id", id);
    while (assets.executeStep()) {
        assetKeys.push_back(
            {Guid::fromText(assets.getColumn("assetId").getText()), assets.getColumn("assetHash").getText()});
    }
    manifest.assets = assetsCache_.getManifests(assetKeys);

    auto dependencies = byId(database_, "SELECT * FROM dependencies WHERE id = :id ORDER BY orderId ASC", id);
    while (dependencies.executeStep())
        manifest.dependencies.push_back(Guid::fromText(dependencies.getColumn("dependencyId").getText()));
    return manifest;
}

void SQLiteResourcesCache::put(const Guid& id, const ResourceManifest& manifest) {
    const std::lock_guard lock(mutex_);
    SQLite::Savepoint change(database_);
    remove(id);
    auto resource =
        byId(database_,
             "INSERT OR REPLACE INTO resources(id, manifestFormatVersion, type, name, description, cacheStatus, "
             "locked, duration, "
             "custom, options, favorite) VALUES(:id, :manifestFormatVersion, :type, :name, :description, :cacheStatus, "
             ":locked, :duration, :custom, :options, :favorite)",
             manifest.id);
    resource.bind(":manifestFormatVersion", versionText(manifest.manifestFormatVersion));
    resource.bind(":type", static_cast<std::int32_t>(manifest.type));
    resource.bind(":name", manifest.name);
    resource.bind(":description", manifest.description);
    resource.bind(":cacheStatus", static_cast<std::int32_t>(manifest.cacheStatus));
    resource.bind(":locked", static_cast<std::int32_t>(manifest.locked));
    resource.bind(":duration", static_cast<double>(manifest.duration.value_or(0.0F)));
    resource.bind(":custom", static_cast<std::int32_t>(manifest.custom));
    resource.bind(":options", manifest.options.dump());
    resource.bind(":favorite", static_cast<std::int32_t>(manifest.favorite));
    insertExactlyOne(resource, "Error inserting new resources");

    for (const auto& tag : manifest.tags) {
        auto insert = byId(database_, "INSERT OR REPLACE INTO tags(id, name) VALUES(:id, :name)", manifest.id);
        insert.bind(":name", tag);
        insertExactlyOne(insert, "Error inserting new resource tags");
    }
    for (const auto& asset : manifest.assets) {
        auto insert = byId(
            database_, "INSERT OR REPLACE INTO assets_rel(id, assetId, assetHash) VALUES(:id, :assetId, :assetHash)",
            manifest.id);
        insert.bind(":assetId", asset.id.toString());
        insert.bind(":assetHash", asset.hash);
        insertExactlyOne(insert, "Error inserting new resource assets");
        assetsCache_.putManifest(asset);
    }
    std::int32_t order = 0;
    for (const auto& dependency : manifest.dependencies) {
        auto insert =
            byId(database_,
                 "INSERT OR REPLACE INTO dependencies(id, dependencyId, orderId) VALUES(:id, :dependencyId, :orderId)",
                 manifest.id);
        insert.bind(":dependencyId", dependency.toString());
        insert.bind(":orderId", order++);
        insertExactlyOne(insert, "Error inserting new resource dependencies");
    }
    change.release();
}

void SQLiteResourcesCache::deleteRows(const Guid& id) {
    for (const char* sql : {"DELETE FROM tags WHERE id = :id", "DELETE FROM assets_rel WHERE id = :id",
                            "DELETE FROM dependencies WHERE id = :id"}) {
        byId(database_, sql, id).exec();
    }
    auto resource = byId(database_, "DELETE FROM resources WHERE id = :id", id);
    if (resource.exec() != 1)
        throw std::runtime_error("Error deleting resource entry");
}

void SQLiteResourcesCache::remove(const Guid& id) {
    const std::lock_guard lock(mutex_);
    if (!exists(id))
        return;
    SQLite::Savepoint change(database_);
    deleteRows(id);
    change.release();
}

bool SQLiteResourcesCache::removeDependency(const Guid& id, std::optional<Guid> parent) {
    const std::lock_guard lock(mutex_);
    SQLite::Savepoint change(database_);
    std::set<Guid> visited;
    const bool removed = removeDependency(id, parent, visited);
    change.release();
    return removed;
}

bool SQLiteResourcesCache::removeDependency(const Guid& id, std::optional<Guid> parent, std::set<Guid>& visited) {
    if (!visited.insert(id).second)
        return false;
    const auto manifest = get(id);
    if (!manifest)
        return false;
    if (parent) {
        SQLite::Statement link(database_,
                               "DELETE FROM dependencies WHERE id = :parentId AND dependencyId = :resourceId");
        link.bind(":parentId", parent->toString());
        link.bind(":resourceId", id.toString());
        link.exec();
        if (parentsOf(id))
            return false;
    }
    for (const auto& dependency : manifest->dependencies)
        removeDependency(dependency, id, visited);
    for (const auto& asset : manifest->assets) {
        SQLite::Statement users(database_,
                                "SELECT id FROM assets_rel WHERE assetId = :assetId AND assetHash = :assetHash");
        users.bind(":assetId", asset.id.toString());
        users.bind(":assetHash", asset.hash);
        std::vector<std::string> referrers;
        while (users.executeStep())
            referrers.push_back(users.getColumn("id").getText());
        if (referrers.size() == 1 && Guid::fromText(referrers.front()) == id)
            assetsCache_.remove(asset.key());
    }
    deleteRows(id);
    return true;
}

std::set<Guid> SQLiteResourcesCache::idsByType(domain::ResourceType type) {
    const std::lock_guard lock(mutex_);
    SQLite::Statement query(database_, "SELECT id FROM resources WHERE type = :type");
    query.bind(":type", static_cast<std::int32_t>(type));
    std::set<Guid> ids;
    while (query.executeStep())
        ids.insert(Guid::fromText(query.getColumn("id").getText()));
    return ids;
}

void SQLiteResourcesCache::setCacheStatus(const ResourceManifest& manifest) {
    const std::lock_guard lock(mutex_);
    auto update = byId(database_, "UPDATE resources SET cacheStatus = :cacheStatus WHERE id = :id", manifest.id);
    update.bind(":cacheStatus", static_cast<std::int32_t>(manifest.cacheStatus));
    update.exec();
}

void SQLiteResourcesCache::reset() {
    const std::lock_guard lock(mutex_);
    ensureSchema(true);
}

std::int32_t SQLiteResourcesCache::version() { return cacheVersion_; }

bool SQLiteResourcesCache::parentsOf(const Guid& id) {
    const std::lock_guard lock(mutex_);
    SQLite::Statement query(database_, "SELECT id FROM dependencies WHERE dependencyId = :dependencyId");
    query.bind(":dependencyId", id.toString());
    return query.executeStep();
}

}  // namespace kestrane::cdsa::data::cache
