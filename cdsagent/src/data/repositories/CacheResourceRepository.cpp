#include "kestrane/cdsagent/data/repositories/CacheResourceRepository.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane::cdsa::data::repositories {

namespace {
void requireWithinResourceLimit(std::size_t count) {
    if (count > CacheResourceRepository::kMaxResourcesPerCall) {
        throw domain::repositories::DependencyLimitException(
            fmt::format("The resources and their dependencies exceed {} resources",
                        CacheResourceRepository::kMaxResourcesPerCall));
    }
}
}  // namespace

using domain::CacheItemStatus;
using domain::Guid;
using domain::ResourceManifest;
using domain::ResourceType;

CacheResourceRepository::CacheResourceRepository(domain::datasources::IResourceDatasource& datasource,
                                                 domain::cache::IResourcesCache& resourcesCache,
                                                 domain::cache::IAssetsCache& assetsCache)
    : datasource_(datasource), resourcesCache_(resourcesCache), assetsCache_(assetsCache) {}

void CacheResourceRepository::updateCacheStatus(ResourceManifest& manifest) {
    bool known = false;
    if (const auto cached = resourcesCache_.get(manifest.id)) {
        manifest.cacheStatus = cached->cacheStatus;
        known = true;
    }
    bool assetChanged = false;
    for (auto& asset : manifest.assets) {
        const auto cached = assetsCache_.getManifest(asset.key());
        if (!cached || (cached->cacheStatus == asset.cacheStatus && cached->size == asset.size))
            continue;
        asset.cacheStatus = cached->cacheStatus;
        asset.size = cached->size;
        assetChanged = true;
    }
    if (known && !assetChanged)
        return;
    const auto isReady = [](const domain::AssetManifest& asset) { return asset.cacheStatus == CacheItemStatus::Ready; };
    const auto isShownInTheUi = [](const domain::AssetManifest& asset) {
        return asset.type == domain::AssetType::thumbnail || asset.type == domain::AssetType::icon;
    };
    if (std::all_of(manifest.assets.begin(), manifest.assets.end(), isReady)) {
        manifest.cacheStatus = CacheItemStatus::Ready;
    } else if (std::none_of(manifest.assets.begin(), manifest.assets.end(), [&](const domain::AssetManifest& asset) {
                   return !isReady(asset) && isShownInTheUi(asset);
               })) {
        manifest.cacheStatus = CacheItemStatus::UIAvailable;
    } else {
        manifest.cacheStatus = CacheItemStatus::Miss;
    }
}

ResourceManifest CacheResourceRepository::refreshAndStore(ResourceManifest manifest) {
    updateCacheStatus(manifest);
    resourcesCache_.put(manifest.id, manifest);
    return manifest;
}

ResourceManifest CacheResourceRepository::fetchAndStore(const Guid& id, ResourceType type) {
    return refreshAndStore(datasource_.getResource(id, type));
}

ResourceManifest CacheResourceRepository::fetchAndStoreReady(const Guid& id, ResourceType type) {
    auto manifest = fetchAndStore(id, type);
    manifest.cacheStatus = CacheItemStatus::Ready;
    resourcesCache_.setCacheStatus(manifest);
    return manifest;
}

void CacheResourceRepository::appendDependencies(std::vector<ResourceManifest>& manifests, std::set<Guid>& resolved) {
    // Level by level: ids resolved at an earlier level are left out, so a dependency cycle ends; repeats
    // within one level stay, as each parent lists its own.
    std::size_t levelStart = 0;
    for (std::size_t depth = 1;; ++depth) {
        std::vector<Guid> dependencies;
        for (std::size_t index = levelStart; index < manifests.size(); ++index) {
            for (const auto& dependency : manifests[index].dependencies) {
                if (resolved.count(dependency) == 0)
                    dependencies.push_back(dependency);
            }
        }
        if (dependencies.empty())
            return;
        if (depth > kMaxDependencyDepth) {
            throw domain::repositories::DependencyLimitException(
                fmt::format("The resources' dependencies go deeper than {} levels", kMaxDependencyDepth));
        }
        requireWithinResourceLimit(manifests.size() + dependencies.size());
        resolved.insert(dependencies.begin(), dependencies.end());
        levelStart = manifests.size();
        auto level = lookUp(dependencies);
        manifests.insert(manifests.end(), std::make_move_iterator(level.begin()), std::make_move_iterator(level.end()));
    }
}

std::vector<ResourceManifest> CacheResourceRepository::getAllResources(ResourceType type, bool includeDependencies) {
    std::vector<ResourceManifest> manifests;
    std::set<Guid> resolved;
    for (auto& manifest : datasource_.getAllResources(type)) {
        resolved.insert(manifest.id);
        manifests.push_back(refreshAndStore(std::move(manifest)));
    }
    if (includeDependencies)
        appendDependencies(manifests, resolved);
    return manifests;
}

std::vector<ResourceManifest> CacheResourceRepository::getAllResources() {
    std::vector<ResourceManifest> manifests;
    for (auto& manifest : datasource_.getAllResources())
        manifests.push_back(refreshAndStore(std::move(manifest)));
    return manifests;
}

std::vector<ResourceManifest> CacheResourceRepository::getResources(const std::vector<Guid>& ids,
                                                                    bool includeDependencies) {
    requireWithinResourceLimit(ids.size());
    std::set<Guid> resolved(ids.begin(), ids.end());
    auto manifests = lookUp(ids);
    if (includeDependencies)
        appendDependencies(manifests, resolved);
    return manifests;
}

std::vector<ResourceManifest> CacheResourceRepository::lookUp(const std::vector<Guid>& ids) {
    std::vector<ResourceManifest> manifests;
    std::vector<Guid> missing;
    for (const auto& id : ids) {
        if (auto cached = resourcesCache_.get(id)) {
            manifests.push_back(std::move(*cached));
        } else {
            missing.push_back(id);
        }
    }
    if (!missing.empty()) {
        for (auto& manifest : datasource_.getResources(missing))
            manifests.push_back(refreshAndStore(std::move(manifest)));
    }
    return manifests;
}

ResourceManifest CacheResourceRepository::getResource(const Guid& id, ResourceType type) {
    if (auto cached = resourcesCache_.get(id))
        return std::move(*cached);
    return fetchAndStore(id, type);
}

ResourceManifest CacheResourceRepository::addCustomSound(const domain::CustomSoundRequest& request) {
    const Guid id = datasource_.addCustomSound(request);
    spdlog::debug("Created new sound with id '{}'", id.toString());
    return fetchAndStoreReady(id, ResourceType::sound);
}

ResourceManifest CacheResourceRepository::uploadCustomSoundFile(const Guid& soundId, const std::string& fileName) {
    datasource_.uploadCustomSoundFile(soundId.toString(), fileName);
    return fetchAndStore(soundId, ResourceType::sound);
}

bool CacheResourceRepository::removeResource(const Guid& resourceId, const Guid& collectionId) {
    datasource_.removeResource(resourceId, collectionId);
    return resourcesCache_.removeDependency(resourceId, collectionId);
}

bool CacheResourceRepository::removeResource(const Guid& id, ResourceType type) {
    datasource_.removeResource(id, type);
    return resourcesCache_.removeDependency(id, std::nullopt);
}

ResourceManifest CacheResourceRepository::updateCustomSound(const domain::CustomSoundUpdate& update) {
    datasource_.updateCustomSound(update);
    return fetchAndStore(update.resourceId, ResourceType::sound);
}

ResourceManifest CacheResourceRepository::createCustomVoice(const domain::CustomVoiceRequest& request) {
    const Guid id = datasource_.createCustomVoice(request);
    spdlog::debug("Created new voice with id '{}'", id.toString());
    if (request.icon)
        assetsCache_.removeFile(*request.icon);
    return fetchAndStore(id, ResourceType::voice);
}

ResourceManifest CacheResourceRepository::updateCustomVoice(const domain::CustomVoiceUpdate& update) {
    datasource_.updateCustomVoice(update);
    if (update.icon)
        assetsCache_.removeFile(*update.icon);
    return fetchAndStore(update.resourceId, ResourceType::voice);
}

void CacheResourceRepository::cancelFilesUploading(const std::vector<std::string>& files) {
    for (auto file = files.begin(); file != files.end(); ++file) {
        try {
            assetsCache_.removeFile(*file);
        } catch (const std::exception& error) {
            throw domain::repositories::CancelFilesUploadingException(error.what(),
                                                                      std::vector<std::string>(file, files.end()));
        }
    }
}

ResourceManifest CacheResourceRepository::addCommunitySoundToCollection(
    const domain::CommunitySoundToCollectionRequest& request) {
    const Guid id = datasource_.addCommunitySoundToCollection(request);
    spdlog::debug("Adding community sound with id '{}'", id.toString());
    return fetchAndStoreReady(id, ResourceType::sound);
}

ResourceManifest CacheResourceRepository::importCommunitySound(const Guid& soundId) {
    const Guid id = datasource_.importCommunitySound(soundId);
    spdlog::debug("Importing community sound {} to favorite with id '{}'", soundId.toString(), id.toString());
    return fetchAndStoreReady(id, ResourceType::sound);
}

ResourceManifest CacheResourceRepository::importCustomVoice(std::string_view snapshotId) {
    const Guid id = datasource_.importCustomVoice(snapshotId);
    spdlog::debug("Importing custom voice with snapshotId '{}'", snapshotId);
    return fetchAndStore(id, ResourceType::voice);
}

ResourceManifest CacheResourceRepository::addCustomCollectionImage(const Guid& collectionId,
                                                                   const std::string& imagePath) {
    const Guid id = datasource_.addCustomCollectionImage(
        collectionId, std::filesystem::path(std::u8string(imagePath.begin(), imagePath.end())));
    spdlog::debug("Add custom collection image for the collectionId [{}]", collectionId.toString());
    return fetchAndStore(id, ResourceType::collection);
}

bool CacheResourceRepository::deleteFavorite(const std::string& resourceId) {
    datasource_.deleteFavorite(resourceId);
    return !resourcesCache_.parentsOf(Guid::fromText(resourceId));
}

void CacheResourceRepository::cleanCache() { resourcesCache_.reset(); }

void CacheResourceRepository::reset() { resourcesCache_.reset(); }

}  // namespace kestrane::cdsa::data::repositories
