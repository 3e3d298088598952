#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"

namespace kestrane::cdsa::domain::datasources {

// The content service's asset files.
class IAssetDatasource {
public:
    virtual ~IAssetDatasource() = default;
    // The asset of the manifest with the downloaded bytes, checked against its hash; every failure is
    // an assets:: datasource exception.
    virtual Asset getAsset(const AssetManifest& manifest) const = 0;
};

}  // namespace kestrane::cdsa::domain::datasources
