#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/Sha256Hex.hpp"
#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/sqlite/Savepoint.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"
#include "kestrane/cdsagent/domain/AssetFileNames.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <stdexcept>

namespace kestrane::cdsa::data::cache {

using domain::Asset;
using domain::AssetKey;
using domain::AssetManifest;
using domain::AssetType;

namespace {

constexpr const char* kAssetsColumns =
    "id TEXT NOT NULL,hash TEXT NOT NULL,updatedAt TEXT NOT NULL,type INTEGER NOT NULL,url TEXT NOT NULL,name TEXT NOT "
    "NULL,"
    "isPrivate INTEGER NOT NULL,cacheStatus INTEGER NOT NULL,synchronized INTEGER NOT NULL,size INTEGER,PRIMARY KEY "
    "(id, hash)";
constexpr const char* kBlobsColumns =
    "id TEXT NOT NULL,hash TEXT NOT NULL,size INTEGER NOT NULL,data BLOB NOT NULL,PRIMARY KEY (id, hash),"
    "FOREIGN KEY(id, hash) REFERENCES assets(id, hash)";

void bindKey(SQLite::Statement& statement, const AssetKey& key) {
    statement.bind(":id", key.id.toString());
    statement.bind(":hash", key.hash);
}

bool isFileType(AssetType type) { return type == AssetType::audio || type == AssetType::icon || type == AssetType::ai; }

AssetManifest readManifest(const SQLite::Statement& row) {
    AssetManifest manifest;
    manifest.id = domain::Guid::fromText(row.getColumn("id").getText());
    manifest.hash = row.getColumn("hash").getText();
    manifest.updatedAt = row.getColumn("updatedAt").getText();
    manifest.type = domain::enumFromNumber<AssetType>(row.getColumn("type").getInt64());
    manifest.url = row.getColumn("url").getText();
    manifest.name = row.getColumn("name").getText();
    manifest.synchronized = row.getColumn("synchronized").getInt64() != 0;
    manifest.isPrivate = row.getColumn("isPrivate").getInt64() != 0;
    manifest.cacheStatus = domain::enumFromNumber<domain::CacheItemStatus>(row.getColumn("cacheStatus").getInt64());
    if (!row.getColumn("size").isNull())
        manifest.size = static_cast<std::uint32_t>(row.getColumn("size").getInt64());
    return manifest;
}

void deleteExactlyOne(SQLite::Database& database, const std::string& sql, const AssetKey& key) {
    SQLite::Statement statement(database, sql);
    bindKey(statement, key);
    if (statement.exec() != 1)
        throw std::runtime_error("Error deleting entry");
}

bool isPlainFileName(const std::filesystem::path& name) {
    return !name.empty() && name == name.filename() && name != "." && name != "..";
}

// The agent's databases and the files beside them (backups, journals) begin with the databases' stems.
bool isAgentDatabaseFile(const AgentConfig& config, const std::filesystem::path& name) {
    const auto text = name.native();
    for (const auto& database :
         {config.cacheAssetsDBFileName(), config.cacheHeavyAssetsDBFileName(), config.cacheResourcesDBFileName()}) {
        if (text.starts_with(database.stem().native()))
            return true;
    }
    return false;
}

// Sounds and the other payload files are not encrypted: they are the user's alone.
void keepToTheUser(const std::filesystem::path& path, std::filesystem::perms perms) {
    std::filesystem::permissions(path, perms, std::filesystem::perm_options::replace);
}

constexpr auto kUserOnlyFolder = std::filesystem::perms::owner_all;
constexpr auto kUserOnlyFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// A payload file is used only while its bytes are the ones the manifest's hash names: a file changed
// or replaced on disk is a miss, downloaded again.
bool holdsHashedBytes(const std::filesystem::path& path, const std::string& hash) {
    const auto digest = fileSha256Hex(path);
    return digest && *digest == hash;
}

}  // namespace

SQLiteAssetsCache::SQLiteAssetsCache(const AgentConfig& config, const std::filesystem::path& databasePath, bool migrate,
                                     migration::StrategySet strategies)
    : config_(config.document(), config.environment()),
      databasePath_(databasePath),
      heavyDatabase_(openEncryptedDatabase(databasePath.parent_path() / config.cacheHeavyAssetsDBFileName(),
                                           kOpenOrCreate, config.cacheKey(), true)),
      database_(openEncryptedDatabase(databasePath, kOpenOrCreate, config.cacheKey(), true)) {
    if (migrate) {
        spdlog::info("Check if cache migration is needed for: {}", migration::cacheTypeName<SQLiteAssetsCache>());
        CacheBase::migrate(getUserVersion(database_), config.cacheVersion(), config.cacheKey(),
                           contextFactory<SQLiteAssetsCache>(database_, strategies));
    }
    ensureSchema(false);
    const auto downloadPath = config.downloadPath();
    if (!std::filesystem::is_directory(downloadPath))
        std::filesystem::create_directory(downloadPath);
    keepToTheUser(downloadPath, kUserOnlyFolder);
    rebalanceBlobs(0);
    rebalanceBlobs(1);
}

SQLiteAssetsCache::~SQLiteAssetsCache() {
    // The assets database closes before the heavy one.
    database_ = SQLite::Database(":memory:", SQLite::OPEN_READWRITE);
}

AgentConfig SQLiteAssetsCache::config() const {
    const std::lock_guard lock(configMutex_);
    return config_;
}

void SQLiteAssetsCache::ensureSchema(bool force) {
    const std::int32_t target = version();
    if (!force)
        force = getUserVersion(database_) != target || getUserVersion(heavyDatabase_) != target;
    if (force) {
        spdlog::debug("Resetting assets cache DB");
        addCrashBreadcrumb("Resetting assets cache DB");
        wipeDatabase(database_);
        wipeDatabase(heavyDatabase_);
    }
    setPerformancePragmas(database_);
    setPerformancePragmas(heavyDatabase_);
    createTable(database_, "assets", kAssetsColumns);
    createTable(database_, "assetsBlobs", kBlobsColumns);
    setUserVersion(database_, target);
    createTable(heavyDatabase_, "assetsBlobs", kBlobsColumns);
    setUserVersion(heavyDatabase_, target);
}

void SQLiteAssetsCache::rebalanceBlobs(int direction) {
    auto& source = direction == 0 ? database_ : heavyDatabase_;
    auto& destination = direction == 0 ? heavyDatabase_ : database_;
    SQLite::Statement select(source, fmt::format("SELECT id, hash, size, data FROM assetsBlobs {}",
                                                 direction == 0 ? "WHERE size > :maxSize" : "WHERE size <= :maxSize"));
    select.bind(":maxSize", static_cast<std::int64_t>(config().cacheItemMaxRAMSize()));
    std::vector<AssetKey> moved;
    while (select.executeStep()) {
        SQLite::Statement insert(
            destination, "INSERT OR REPLACE INTO assetsBlobs(id, hash, size, data) VALUES(:id, :hash, :size, :data)");
        insert.bind(":id", select.getColumn("id").getText());
        insert.bind(":hash", select.getColumn("hash").getText());
        insert.bind(":size", select.getColumn("size").getInt64());
        insert.bind(":data", select.getColumn("data").getBlob());
        insert.exec();
        moved.push_back({domain::Guid::fromText(select.getColumn("id").getText()), select.getColumn("hash").getText()});
    }
    for (const auto& key : moved) {
        SQLite::Statement erase(source, "DELETE FROM assetsBlobs WHERE id = :id and hash = :hash");
        bindKey(erase, key);
        erase.exec();
    }
}

AssetStorage SQLiteAssetsCache::storageBySize(std::uint64_t size) const {
    return size > config().cacheItemMaxRAMSize() ? AssetStorage::HeavyBlob : AssetStorage::Blob;
}

AssetStorage SQLiteAssetsCache::storageOf(const AssetManifest& manifest) {
    if (isFileType(manifest.type))
        return AssetStorage::File;
    if (manifest.size)
        return storageBySize(*manifest.size);
    auto bytes = readBlob(database_, manifest.key());
    if (bytes.empty())
        bytes = readBlob(heavyDatabase_, manifest.key());
    if (bytes.empty())
        return AssetStorage::None;
    SQLite::Statement update(database_, "UPDATE assets SET size = :size WHERE id = :id and hash = :hash");
    update.bind(":size", static_cast<std::int64_t>(bytes.size()));
    bindKey(update, manifest.key());
    update.exec();
    return storageBySize(bytes.size());
}

SQLite::Database& SQLiteAssetsCache::databaseOf(AssetStorage storage) {
    return storage == AssetStorage::HeavyBlob ? heavyDatabase_ : database_;
}

std::vector<std::uint8_t> SQLiteAssetsCache::readBlob(SQLite::Database& database, const AssetKey& key) {
    SQLite::Statement query(database, "SELECT data FROM assetsBlobs where id = :id and hash = :hash");
    bindKey(query, key);
    return query.executeStep() ? query.getColumn(0).getBlob() : std::vector<std::uint8_t>();
}

std::filesystem::path SQLiteAssetsCache::payloadPath(const std::string& name) {
    const auto relative = pathOfUtf8(name);
    if (!isPlainFileName(relative))
        throw std::runtime_error(fmt::format("Asset file name is not a plain file name: '{}'", name));
    if (isAgentDatabaseFile(config(), relative))
        throw std::runtime_error(fmt::format("Asset file name is one of the agent's own files: '{}'", name));
    const auto folder = std::filesystem::weakly_canonical(config().downloadPath());
    const auto path = folder / relative;
    // A link could lead anywhere, even when it does not resolve yet: payload files are never links.
    if (std::filesystem::is_symlink(path) || std::filesystem::weakly_canonical(path).parent_path() != folder)
        throw std::runtime_error(fmt::format("Asset file leads outside the download folder: '{}'", name));
    return path;
}

bool SQLiteAssetsCache::hasData(const AssetKey& key) {
    const std::lock_guard lock(mutex_);
    const auto stored = getManifest(key);
    if (!stored)
        return false;
    const auto storage = storageOf(*stored);
    switch (storage) {
        case AssetStorage::File: {
            const auto path = payloadPath(domain::payloadFileName(*stored));
            return std::filesystem::exists(path) && holdsHashedBytes(path, stored->hash);
        }
        case AssetStorage::Blob:
        case AssetStorage::HeavyBlob: {
            SQLite::Statement query(databaseOf(storage), "SELECT * FROM assetsBlobs WHERE id = :id and hash = :hash");
            bindKey(query, key);
            return query.executeStep();
        }
        case AssetStorage::None: break;
    }
    return false;
}

std::optional<Asset> SQLiteAssetsCache::get(const AssetKey& key) {
    const std::lock_guard lock(mutex_);
    const auto stored = getManifest(key);
    if (!stored)
        return std::nullopt;
    const auto storage = storageOf(*stored);
    std::vector<std::uint8_t> payload;
    if (storage == AssetStorage::None) {
        spdlog::error("Can't find cached data correspondong to cached manifest id: {}, hash: {}", key.id.toString(),
                      key.hash);
        return std::nullopt;
    }
    if (storage == AssetStorage::File) {
        const auto path = payloadPath(domain::payloadFileName(*stored));
        if (!std::filesystem::exists(path))
            return std::nullopt;
        payload.resize(std::filesystem::file_size(path));
        std::ifstream file(path, std::ios::binary);
        file.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        if (sha256Hex(payload) != stored->hash) {
            spdlog::warn("The cached file of asset id: {}, hash: {} holds other bytes: it is fetched again",
                         key.id.toString(), key.hash);
            return std::nullopt;
        }
    } else {
        payload = readBlob(databaseOf(storage), key);
    }
    if (payload.empty())
        return std::nullopt;
    return Asset{*stored, std::move(payload)};
}

std::optional<AssetManifest> SQLiteAssetsCache::getManifest(const AssetKey& key) {
    const std::lock_guard lock(mutex_);
    SQLite::Statement query(database_, "SELECT * FROM assets WHERE id = :id and hash = :hash");
    bindKey(query, key);
    if (!query.executeStep())
        return std::nullopt;
    return readManifest(query);
}

std::vector<AssetManifest> SQLiteAssetsCache::getManifests(const std::vector<AssetKey>& keys) {
    const std::lock_guard lock(mutex_);
    std::vector<AssetManifest> manifests;
    for (const auto& key : keys) {
        if (auto manifest = getManifest(key))
            manifests.push_back(std::move(*manifest));
    }
    return manifests;
}

void SQLiteAssetsCache::deleteStoredCopy(const AssetManifest& stored, AssetStorage storage) {
    if (storage == AssetStorage::File) {
        std::filesystem::remove(payloadPath(domain::payloadFileName(stored)));
    } else {
        deleteExactlyOne(databaseOf(storage), "DELETE FROM assetsBlobs WHERE id = :id and hash = :hash", stored.key());
    }
    deleteExactlyOne(database_, "DELETE FROM assets WHERE id = :id and hash = :hash", stored.key());
}

void SQLiteAssetsCache::insertManifest(const AssetManifest& manifest) {
    SQLite::Statement insert(
        database_,
        "INSERT OR REPLACE INTO assets(id, hash, updatedAt, type, url, name, isPrivate, cacheStatus, size, "
        "synchronized) "
        "VALUES(:id, :hash, :updatedAt, :type, :url, :name, :isPrivate, :cacheStatus, :size, :synchronized)");
    bindKey(insert, manifest.key());
    insert.bind(":updatedAt", manifest.updatedAt);
    insert.bind(":type", static_cast<std::int32_t>(manifest.type));
    insert.bind(":url", manifest.url);
    insert.bind(":name", manifest.name);
    insert.bind(":isPrivate", static_cast<std::int32_t>(manifest.isPrivate));
    insert.bind(":cacheStatus", static_cast<std::int32_t>(manifest.cacheStatus));
    if (manifest.size) {
        insert.bind(":size", static_cast<std::int64_t>(*manifest.size));
    } else {
        insert.bind(":size");
    }
    insert.bind(":synchronized", static_cast<std::int32_t>(manifest.synchronized));
    if (insert.exec() != 1)
        throw std::runtime_error("Error inserting new entry");
}

void SQLiteAssetsCache::writePayloadFile(const std::filesystem::path& path, const Asset& asset) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(asset.payload.data()), static_cast<std::streamsize>(asset.payload.size()));
    file.close();
    // A payload that did not reach the disk is no stored asset.
    if (!file)
        throw std::runtime_error(fmt::format("Unable to write the asset file '{}'", asset.manifest.name));
    keepToTheUser(path, kUserOnlyFile);
}

void SQLiteAssetsCache::put(const Asset& asset) {
    const std::lock_guard lock(mutex_);
    SQLite::Savepoint change(database_);
    const auto key = asset.manifest.key();
    if (hasData(key)) {
        const auto stored = getManifest(key);
        deleteStoredCopy(*stored, storageOf(*stored));
    }
    AssetManifest row = asset.manifest;
    row.size = asset.payload.size();
    // Placed by the payload's own length, which the row records and every later read goes by.
    const auto storage = isFileType(row.type) ? AssetStorage::File : storageBySize(asset.payload.size());
    const auto path =
        storage == AssetStorage::File ? payloadPath(domain::payloadFileName(row)) : std::filesystem::path();
    insertManifest(row);
    if (storage == AssetStorage::File) {
        writePayloadFile(path, asset);
    } else {
        SQLite::Statement insert(
            databaseOf(storage),
            "INSERT OR REPLACE INTO assetsBlobs(id, hash, size, data) values(:id, :hash, :size, :data)");
        bindKey(insert, key);
        insert.bind(":size", static_cast<std::int64_t>(asset.payload.size()));
        insert.bind(":data", asset.payload);
        insert.exec();
    }
    change.release();
}

void SQLiteAssetsCache::putManifest(const AssetManifest& manifest) {
    const std::lock_guard lock(mutex_);
    SQLite::Statement query(database_, "SELECT id FROM assets WHERE id = :id AND hash = :hash");
    bindKey(query, manifest.key());
    if (query.executeStep())
        return;
    insertManifest(manifest);
}

void SQLiteAssetsCache::remove(const AssetKey& key) {
    const std::lock_guard lock(mutex_);
    if (!hasData(key))
        return;
    SQLite::Savepoint change(database_);
    const auto stored = getManifest(key);
    deleteStoredCopy(*stored, storageOf(*stored));
    change.release();
}

void SQLiteAssetsCache::setCacheStatus(const AssetManifest& manifest) {
    const std::lock_guard lock(mutex_);
    SQLite::Statement update(database_, "UPDATE assets SET cacheStatus = :cacheStatus WHERE id = :id and hash = :hash");
    update.bind(":cacheStatus", static_cast<std::int32_t>(manifest.cacheStatus));
    bindKey(update, manifest.key());
    update.exec();
}

void SQLiteAssetsCache::updateConfig(const AgentConfig& config) {
    AgentConfig copy(config.document(), config.environment());
    const std::lock_guard lock(configMutex_);
    config_ = std::move(copy);
}

void SQLiteAssetsCache::reset() {
    const std::lock_guard lock(mutex_);
    ensureSchema(true);
}

std::int32_t SQLiteAssetsCache::version() { return config().cacheVersion(); }

bool SQLiteAssetsCache::removeFile(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return std::filesystem::remove(payloadPath(name));
}

}  // namespace kestrane::cdsa::data::cache
