#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/data/cache/CacheBase.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"
#include "kestrane/cdsagent/data/sqlite/Database.hpp"
#include "kestrane/cdsagent/domain/cache/IResourcesCache.hpp"

#include <filesystem>
#include <mutex>

namespace kestrane::cdsa::data::cache {

// Resource manifests in the SQLCipher resources database: one `resources` row each plus its tags,
// dependencies (with their list positions) and asset references; the asset manifests themselves are
// kept by the assets cache. Statements are prepared per call. Each operation runs whole under the
// cache's lock, and every change is one transaction: it is there complete or not at all.
class SQLiteResourcesCache : public domain::cache::IResourcesCache, public CacheBase {
public:
    SQLiteResourcesCache(const AgentConfig& config, const std::filesystem::path& databasePath,
                         SQLiteAssetsCache& assetsCache, bool migrate, migration::StrategySet strategies = {});

    bool exists(const domain::Guid& id) override;
    std::optional<domain::ResourceManifest> get(const domain::Guid& id) override;
    void put(const domain::Guid& id, const domain::ResourceManifest& manifest) override;
    void remove(const domain::Guid& id) override;
    bool removeDependency(const domain::Guid& id, std::optional<domain::Guid> parent) override;
    std::set<domain::Guid> idsByType(domain::ResourceType type) override;
    void setCacheStatus(const domain::ResourceManifest& manifest) override;
    void reset() override;
    std::int32_t version() override;
    bool parentsOf(const domain::Guid& id) override;

private:
    void ensureSchema(bool force);
    void deleteRows(const domain::Guid& id);
    // The removal cascade; a resource met again on the way (a dependency cycle) is left alone.
    bool removeDependency(const domain::Guid& id, std::optional<domain::Guid> parent, std::set<domain::Guid>& visited);

    std::int32_t cacheVersion_;
    SQLite::Database database_;
    SQLiteAssetsCache& assetsCache_;
    std::recursive_mutex mutex_;
};

}  // namespace kestrane::cdsa::data::cache
