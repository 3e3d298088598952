#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/data/cache/CacheBase.hpp"
#include "kestrane/cdsagent/data/sqlite/Database.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"

#include <filesystem>
#include <mutex>

namespace kestrane::cdsa::data::cache {

// Where the payload of one stored asset version is.
enum class AssetStorage { None, File, Blob, HeavyBlob };

// Asset versions in two SQLCipher databases beside each other (payloads up to cacheItemMaxRAMSize in
// the assets database, larger ones in the heavy assets database) and, for audio, icon and ai assets,
// as files in the download folder. Payload file names are plain names that stay inside that folder.
// Each operation runs whole under the cache's lock; a change to the assets database is one transaction.
class SQLiteAssetsCache : public domain::cache::IAssetsCache, public CacheBase {
public:
    SQLiteAssetsCache(const AgentConfig& config, const std::filesystem::path& databasePath, bool migrate,
                      migration::StrategySet strategies = {});
    ~SQLiteAssetsCache() override;
    SQLiteAssetsCache(const SQLiteAssetsCache&) = delete;
    SQLiteAssetsCache& operator=(const SQLiteAssetsCache&) = delete;

    bool hasData(const domain::AssetKey& key) override;
    std::optional<domain::Asset> get(const domain::AssetKey& key) override;
    std::optional<domain::AssetManifest> getManifest(const domain::AssetKey& key) override;
    std::vector<domain::AssetManifest> getManifests(const std::vector<domain::AssetKey>& keys) override;
    void put(const domain::Asset& asset) override;
    void putManifest(const domain::AssetManifest& manifest) override;
    void remove(const domain::AssetKey& key) override;
    void setCacheStatus(const domain::AssetManifest& manifest) override;
    void updateConfig(const AgentConfig& config) override;
    void reset() override;
    std::int32_t version() override;
    bool removeFile(const std::string& name) override;

    // The payload file of a name: std::runtime_error when the name is not a plain file name or its
    // path leads outside the download folder.
    std::filesystem::path payloadPath(const std::string& name);

private:
    AgentConfig config() const;
    void ensureSchema(bool force);
    void rebalanceBlobs(int direction);
    AssetStorage storageOf(const domain::AssetManifest& manifest);
    AssetStorage storageBySize(std::uint64_t size) const;
    SQLite::Database& databaseOf(AssetStorage storage);
    std::vector<std::uint8_t> readBlob(SQLite::Database& database, const domain::AssetKey& key);
    void deleteStoredCopy(const domain::AssetManifest& stored, AssetStorage storage);
    void insertManifest(const domain::AssetManifest& manifest);
    static void writePayloadFile(const std::filesystem::path& path, const domain::Asset& asset);

    std::recursive_mutex mutex_;
    mutable std::mutex configMutex_;
    AgentConfig config_;
    std::filesystem::path databasePath_;
    SQLite::Database heavyDatabase_;
    SQLite::Database database_;
};

}  // namespace kestrane::cdsa::data::cache
