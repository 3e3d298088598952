#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/cdsagent/domain/ContentRequests.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cdsa::domain::datasources {

// The content service's resources: queries, and the user's changes to custom content, favourites and
// community content. Every failure is an exception of the datasource family; nothing is cached here.
class IResourceDatasource {
public:
    virtual ~IResourceDatasource() = default;

    virtual std::vector<ResourceManifest> getAllResources(ResourceType type) = 0;
    virtual std::vector<ResourceManifest> getAllResources() = 0;
    // Only resources with one of the ids, in the service's order; ids it lacks are simply absent.
    virtual std::vector<ResourceManifest> getResources(const std::vector<Guid>& ids) = 0;
    virtual ResourceManifest getResource(const Guid& id, ResourceType type) = 0;

    virtual Guid addCustomSound(const CustomSoundRequest& request) = 0;
    virtual void uploadCustomSoundFile(const std::string& resourceId, const std::string& fileName) = 0;
    virtual void removeResource(const Guid& resourceId, const Guid& collectionId) = 0;
    virtual void removeResource(const Guid& resourceId, ResourceType type) = 0;
    virtual void updateCustomSound(const CustomSoundUpdate& update) = 0;
    virtual Guid createCustomVoice(const CustomVoiceRequest& request) = 0;
    virtual void updateCustomVoice(const CustomVoiceUpdate& update) = 0;
    virtual void modifyVoiceParameters(const VoiceParametersChange& change) = 0;
    virtual void saveFavorite(const std::string& resourceId) = 0;
    virtual void deleteFavorite(const std::string& resourceId) = 0;
    virtual Guid addCommunitySoundToCollection(const CommunitySoundToCollectionRequest& request) = 0;
    virtual Guid importCommunitySound(const Guid& soundId) = 0;
    virtual Guid importCustomVoice(std::string_view snapshotId) = 0;
    // Returns the collection id it was given.
    virtual Guid addCustomCollectionImage(const Guid& collectionId, const std::filesystem::path& image) = 0;
};

}  // namespace kestrane::cdsa::domain::datasources
