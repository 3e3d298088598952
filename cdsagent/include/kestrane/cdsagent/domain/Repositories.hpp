#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/cdsagent/domain/ContentRequests.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cdsa::domain::repositories {

// The resources the agent keeps: its cache combined with the content service. Lookups by id come from
// the cache first; lists and every change go to the service, and what it returns is stored.
class IResourceRepository {
public:
    virtual ~IResourceRepository() = default;
    // The service's resources of the type (for the running engine's version), each stored; with the
    // flag, their dependencies follow.
    virtual std::vector<ResourceManifest> getAllResources(ResourceType type, bool includeDependencies) = 0;
    virtual std::vector<ResourceManifest> getAllResources() = 0;
    // Cached ones in request order, then the missing ones fetched in one call, then (with the flag)
    // their dependencies; a dependency met again on the way is not resolved twice.
    virtual std::vector<ResourceManifest> getResources(const std::vector<Guid>& ids, bool includeDependencies) = 0;
    virtual ResourceManifest getResource(const Guid& id, ResourceType type) = 0;
    virtual ResourceManifest addCustomSound(const CustomSoundRequest& request) = 0;
    virtual ResourceManifest uploadCustomSoundFile(const Guid& soundId, const std::string& fileName) = 0;
    // True when the cache held the resource and no other collection lists it any more.
    virtual bool removeResource(const Guid& resourceId, const Guid& collectionId) = 0;
    virtual bool removeResource(const Guid& id, ResourceType type) = 0;
    virtual ResourceManifest updateCustomSound(const CustomSoundUpdate& update) = 0;
    virtual ResourceManifest createCustomVoice(const CustomVoiceRequest& request) = 0;
    virtual ResourceManifest updateCustomVoice(const CustomVoiceUpdate& update) = 0;
    // Deletes the named files of the download folder; CancelFilesUploadingException with the names
    // left when one cannot be deleted.
    virtual void cancelFilesUploading(const std::vector<std::string>& files) = 0;
    virtual ResourceManifest addCommunitySoundToCollection(const CommunitySoundToCollectionRequest& request) = 0;
    virtual ResourceManifest importCommunitySound(const Guid& soundId) = 0;
    virtual ResourceManifest importCustomVoice(std::string_view snapshotId) = 0;
    virtual ResourceManifest addCustomCollectionImage(const Guid& collectionId, const std::string& imagePath) = 0;
    // True when no cached resource lists the resource any more.
    virtual bool deleteFavorite(const std::string& resourceId) = 0;
    virtual void cleanCache() = 0;
    // Wipes the resources cache; the assets cache is not touched.
    virtual void reset() = 0;
};

// The asset files the agent keeps: its cache combined with the content service.
class IAssetRepository {
public:
    virtual ~IAssetRepository() = default;
    // From the cache when it holds the version, else downloaded, stored as Ready and returned.
    virtual Asset getAsset(const AssetManifest& manifest) = 0;
    // Wipes the assets cache.
    virtual void reset() = 0;
};

// A resource list and its dependencies beyond the repository's limits; the text names the limit.
class DependencyLimitException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CancelFilesUploadingException : public std::exception {
public:
    CancelFilesUploadingException(std::string message, std::vector<std::string> files)
        : message_(std::move(message)), files_(std::move(files)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string message_;
    std::vector<std::string> files_;
};

}  // namespace kestrane::cdsa::domain::repositories
