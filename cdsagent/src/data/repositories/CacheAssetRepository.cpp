#include "kestrane/cdsagent/data/repositories/CacheAssetRepository.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::data::repositories {

domain::Asset CacheAssetRepository::getAsset(const domain::AssetManifest& manifest) {
    spdlog::debug("CacheAssetRepository::getAsset {}", manifest.id.toString());
    if (auto cached = assetsCache_.get(manifest.key()))
        return std::move(*cached);
    auto asset = downloadOne(manifest);
    asset.manifest.cacheStatus = domain::CacheItemStatus::Ready;
    assetsCache_.put(asset);
    return asset;
}

domain::Asset CacheAssetRepository::downloadOne(const domain::AssetManifest& manifest) {
    downloads_.acquire();
    try {
        auto asset = datasource_.getAsset(manifest);
        downloads_.release();
        return asset;
    } catch (...) {
        downloads_.release();
        throw;
    }
}

void CacheAssetRepository::reset() { assetsCache_.reset(); }

}  // namespace kestrane::cdsa::data::repositories
