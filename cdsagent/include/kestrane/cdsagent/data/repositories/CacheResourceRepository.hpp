#pragma once

#include "kestrane/cdsagent/domain/Repositories.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/cache/IResourcesCache.hpp"
#include "kestrane/cdsagent/domain/datasources/IResourceDatasource.hpp"

#include <cstddef>
#include <set>

namespace kestrane::cdsa::data::repositories {

// The resources cache in front of the content service: merges what the caches know about download
// progress into every manifest the service returns and stores the result. Owns none of its parts.
// Dependencies are followed level by level, at most kMaxDependencyDepth levels below the resources asked
// for or listed, until the call holds kMaxResourcesPerCall resources; a call also names at most that many
// ids. Beyond a limit it fails with DependencyLimitException, which names it.
class CacheResourceRepository : public domain::repositories::IResourceRepository {
public:
    static constexpr std::size_t kMaxDependencyDepth = 8;
    static constexpr std::size_t kMaxResourcesPerCall = 4096;

    CacheResourceRepository(domain::datasources::IResourceDatasource& datasource,
                            domain::cache::IResourcesCache& resourcesCache, domain::cache::IAssetsCache& assetsCache);

    std::vector<domain::ResourceManifest> getAllResources(domain::ResourceType type, bool includeDependencies) override;
    std::vector<domain::ResourceManifest> getAllResources() override;
    std::vector<domain::ResourceManifest> getResources(const std::vector<domain::Guid>& ids,
                                                       bool includeDependencies) override;
    domain::ResourceManifest getResource(const domain::Guid& id, domain::ResourceType type) override;
    domain::ResourceManifest addCustomSound(const domain::CustomSoundRequest& request) override;
    domain::ResourceManifest uploadCustomSoundFile(const domain::Guid& soundId, const std::string& fileName) override;
    bool removeResource(const domain::Guid& resourceId, const domain::Guid& collectionId) override;
    bool removeResource(const domain::Guid& id, domain::ResourceType type) override;
    domain::ResourceManifest updateCustomSound(const domain::CustomSoundUpdate& update) override;
    domain::ResourceManifest createCustomVoice(const domain::CustomVoiceRequest& request) override;
    domain::ResourceManifest updateCustomVoice(const domain::CustomVoiceUpdate& update) override;
    void cancelFilesUploading(const std::vector<std::string>& files) override;
    domain::ResourceManifest addCommunitySoundToCollection(
        const domain::CommunitySoundToCollectionRequest& request) override;
    domain::ResourceManifest importCommunitySound(const domain::Guid& soundId) override;
    domain::ResourceManifest importCustomVoice(std::string_view snapshotId) override;
    domain::ResourceManifest addCustomCollectionImage(const domain::Guid& collectionId,
                                                      const std::string& imagePath) override;
    bool deleteFavorite(const std::string& resourceId) override;
    void cleanCache() override;
    void reset() override;

    // The status a manifest is stored with: the cached one while nothing about its assets changed,
    // else Ready when every asset is, UIAvailable when only audio-like assets are missing, else Miss.
    void updateCacheStatus(domain::ResourceManifest& manifest);

private:
    domain::ResourceManifest refreshAndStore(domain::ResourceManifest manifest);
    domain::ResourceManifest fetchAndStore(const domain::Guid& id, domain::ResourceType type);
    domain::ResourceManifest fetchAndStoreReady(const domain::Guid& id, domain::ResourceType type);
    // Cached ones in order, then the others from the service in one call.
    std::vector<domain::ResourceManifest> lookUp(const std::vector<domain::Guid>& ids);
    void appendDependencies(std::vector<domain::ResourceManifest>& manifests, std::set<domain::Guid>& resolved);

    domain::datasources::IResourceDatasource& datasource_;
    domain::cache::IResourcesCache& resourcesCache_;
    domain::cache::IAssetsCache& assetsCache_;
};

}  // namespace kestrane::cdsa::data::repositories
