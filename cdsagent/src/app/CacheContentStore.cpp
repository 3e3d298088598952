#include "kestrane/cdsagent/app/AgentBootstrap.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"
#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"
#include "kestrane/cdsagent/data/repositories/CacheAssetRepository.hpp"
#include "kestrane/cdsagent/data/repositories/CacheResourceRepository.hpp"

#include <stdexcept>

namespace kestrane::cdsa {

ContentStore buildCacheContentStore(const AgentConfig& config, const std::filesystem::path& downloadFolder) {
    auto* resourceDatasource = getResourceDatasource();
    auto* assetDatasource = getAssetDatasource();
    if (resourceDatasource == nullptr || assetDatasource == nullptr)
        throw std::runtime_error("The content datasources are not installed");
    auto assets =
        std::make_unique<data::cache::SQLiteAssetsCache>(config, downloadFolder / config.cacheAssetsDBFileName(), true);
    auto resources = std::make_unique<data::cache::SQLiteResourcesCache>(
        config, downloadFolder / config.cacheResourcesDBFileName(), *assets, true);
    ContentStore store;
    store.resources =
        std::make_unique<data::repositories::CacheResourceRepository>(*resourceDatasource, *resources, *assets);
    store.assets = std::make_unique<data::repositories::CacheAssetRepository>(*assetDatasource, *assets);
    store.resourcesCache = std::move(resources);
    store.assetsCache = std::move(assets);
    return store;
}

}  // namespace kestrane::cdsa
