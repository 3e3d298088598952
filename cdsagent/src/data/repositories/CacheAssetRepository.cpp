#include "kestrane/cdsagent/data/repositories/CacheAssetRepository.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::data::repositories {

domain::Asset CacheAssetRepository::getAsset(const domain::AssetManifest& manifest) {
    spdlog::debug("CacheAssetRepository::getAsset {}", manifest.id.toString());
    if (auto cached = assetsCache_.get(manifest.key()))
        return std::move(*cached);
    auto asset = datasource_.getAsset(manifest);
    asset.manifest.cacheStatus = domain::CacheItemStatus::Ready;
    assetsCache_.put(asset);
    return asset;
}

void CacheAssetRepository::reset() { assetsCache_.reset(); }

}  // namespace kestrane::cdsa::data::repositories
