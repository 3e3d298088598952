#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"

#include <cstdint>
#include <optional>
#include <set>

namespace kestrane::cdsa::domain::cache {

// The resource manifests kept on disk with their tags, dependencies and asset references.
class IResourcesCache {
public:
    virtual ~IResourcesCache() = default;
    virtual bool exists(const Guid& id) = 0;
    virtual std::optional<ResourceManifest> get(const Guid& id) = 0;
    // Replaces whatever is stored under the id.
    virtual void put(const Guid& id, const ResourceManifest& manifest) = 0;
    virtual void remove(const Guid& id) = 0;
    // Removes the resource (unless another parent still lists it) with the dependencies and assets
    // only it uses; true when it was removed.
    virtual bool removeDependency(const Guid& id, std::optional<Guid> parent) = 0;
    virtual std::set<Guid> idsByType(ResourceType type) = 0;
    virtual void setCacheStatus(const ResourceManifest& manifest) = 0;
    virtual void reset() = 0;
    virtual std::int32_t version() = 0;
    // Some stored resource lists the id among its dependencies.
    virtual bool parentsOf(const Guid& id) = 0;
};

}  // namespace kestrane::cdsa::domain::cache
