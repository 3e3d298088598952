#pragma once

#include "kestrane/cdsagent/domain/Repositories.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/datasources/IAssetDatasource.hpp"

#include <cstddef>
#include <semaphore>

namespace kestrane::cdsa::data::repositories {

// The assets cache in front of the content service's files. Owns neither. At most
// kConcurrentDownloads files are downloaded at once; a further download waits for one of them to end,
// while what the cache holds is served at once.
class CacheAssetRepository : public domain::repositories::IAssetRepository {
public:
    static constexpr std::ptrdiff_t kConcurrentDownloads = 6;

    CacheAssetRepository(const domain::datasources::IAssetDatasource& datasource,
                         domain::cache::IAssetsCache& assetsCache)
        : datasource_(datasource), assetsCache_(assetsCache) {}

    domain::Asset getAsset(const domain::AssetManifest& manifest) override;
    void reset() override;

private:
    domain::Asset downloadOne(const domain::AssetManifest& manifest);

    const domain::datasources::IAssetDatasource& datasource_;
    domain::cache::IAssetsCache& assetsCache_;
    std::counting_semaphore<kConcurrentDownloads> downloads_{kConcurrentDownloads};
};

}  // namespace kestrane::cdsa::data::repositories
