#pragma once

namespace kestrane::cdsa::domain::repositories {

// The resources the agent keeps: its cache combined with the content service.
class IResourceRepository {
public:
    virtual ~IResourceRepository() = default;
    // Wipes the resources cache; the assets cache is not touched.
    virtual void reset() = 0;
};

// The asset files the agent keeps: its cache combined with the content service.
class IAssetRepository {
public:
    virtual ~IAssetRepository() = default;
    // Wipes the assets cache.
    virtual void reset() = 0;
};

} // namespace kestrane::cdsa::domain::repositories
