#pragma once

#include "kestrane/cdsagent/domain/Repositories.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/datasources/IAssetDatasource.hpp"

namespace kestrane::cdsa::data::repositories {

// The assets cache in front of the content service's files. Owns neither.
class CacheAssetRepository : public domain::repositories::IAssetRepository {
public:
    CacheAssetRepository(const domain::datasources::IAssetDatasource& datasource,
                         domain::cache::IAssetsCache& assetsCache)
        : datasource_(datasource), assetsCache_(assetsCache) {}

    domain::Asset getAsset(const domain::AssetManifest& manifest) override;
    void reset() override;

private:
    const domain::datasources::IAssetDatasource& datasource_;
    domain::cache::IAssetsCache& assetsCache_;
};

}  // namespace kestrane::cdsa::data::repositories
