/*
 * Provides repository bases whose operations throw, so that a test overrides just what it expects
 * to be called and an unplanned call shows up as an exception. The resource stub sends its
 * operations through one private template that throws; the asset stub throws directly. Neither
 * defines reset, which is left to the test's own subclass, as CountingResources does.
 */
#pragma once

#include "kestrane/cdsagent/domain/Repositories.hpp"

#include <stdexcept>

namespace kestrane::cdsa::testing {

// Repositories for tests that watch only their reset: every other operation is a test error.
class ResourceRepositoryStub : public domain::repositories::IResourceRepository {
public:
    using Manifests = std::vector<domain::ResourceManifest>;
    Manifests getAllResources(domain::ResourceType, bool) override { return unused<Manifests>(); }
    Manifests getAllResources() override { return unused<Manifests>(); }
    Manifests getResources(const std::vector<domain::Guid>&, bool) override { return unused<Manifests>(); }
    domain::ResourceManifest getResource(const domain::Guid&, domain::ResourceType) override { return unused(); }
    domain::ResourceManifest addCustomSound(const domain::CustomSoundRequest&) override { return unused(); }
    domain::ResourceManifest uploadCustomSoundFile(const domain::Guid&, const std::string&) override {
        return unused();
    }
    bool removeResource(const domain::Guid&, const domain::Guid&) override { return unused<bool>(); }
    bool removeResource(const domain::Guid&, domain::ResourceType) override { return unused<bool>(); }
    domain::ResourceManifest updateCustomSound(const domain::CustomSoundUpdate&) override { return unused(); }
    domain::ResourceManifest createCustomVoice(const domain::CustomVoiceRequest&) override { return unused(); }
    domain::ResourceManifest updateCustomVoice(const domain::CustomVoiceUpdate&) override { return unused(); }
    // There is no result to return here; the call is made for its throw, and bool merely fills the
    // template argument.
    void cancelFilesUploading(const std::vector<std::string>&) override { unused<bool>(); }
    domain::ResourceManifest addCommunitySoundToCollection(const domain::CommunitySoundToCollectionRequest&) override {
        return unused();
    }
    domain::ResourceManifest importCommunitySound(const domain::Guid&) override { return unused(); }
    domain::ResourceManifest importCustomVoice(std::string_view) override { return unused(); }
    domain::ResourceManifest addCustomCollectionImage(const domain::Guid&, const std::string&) override {
        return unused();
    }
    bool deleteFavorite(const std::string&) override { return unused<bool>(); }
    // A test whose code cleans the cache must override this too, or the call throws.
    void cleanCache() override { unused<bool>(); }

private:
    // The default fits the operations that return a single manifest; the others name their own
    // result type. No Result is ever built, because the throw leaves first, so the type needs no
    // default constructor.
    template <typename Result = domain::ResourceManifest>
    static Result unused() {
        // This is a std::exception, so code under test that catches those can hide the unexpected
        // call.
        throw std::logic_error("a repository operation this test does not expect");
    }
};

class AssetRepositoryStub : public domain::repositories::IAssetRepository {
public:
    domain::Asset getAsset(const domain::AssetManifest&) override {
        throw std::logic_error("a repository operation this test does not expect");
    }
};

}  // namespace kestrane::cdsa::testing
