/*
 * Replaces the caches and repositories with in-memory versions whose content a test can set up and
 * inspect. The two caches and the asset repository guard their containers with a mutex, so
 * handlers may call them from parallel tasks. Cache operations outside the supported set throw,
 * which exposes a code path the test did not plan for. Two free functions build the asset and
 * resource manifests to fill the fakes with.
 */
#pragma once

// In-memory caches and repositories behind the handlers: what they stored, what was asked of them, and
// asset downloads that fail for chosen ids.
#include "RepositoryStubs.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/cache/IResourcesCache.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace kestrane::cdsa::testing {

// A fake whose next call fails with the exception set, once.
class FailsOnRequest {
public:
    std::exception_ptr failure;

protected:
    void failIfAsked() {
        // The exchange clears the failure before it is thrown, so the following call goes through
        // normally. With no failure set, nothing happens.
        if (auto next = std::exchange(failure, nullptr))
            std::rethrow_exception(next);
    }
};

// Being noreturn, it can be the whole body of an override that has a return type.
[[noreturn]] inline void unexpected() { throw std::logic_error("a cache operation this test does not expect"); }

// Keeps manifests in a map by id, so a second put for an id replaces the first.
class MemoryResourcesCache final : public domain::cache::IResourcesCache {
public:
    // Leaves the locking to get(); std::mutex is not recursive, so locking here as well would
    // deadlock. hasData() in the assets cache works the same way.
    bool exists(const domain::Guid& id) override { return get(id).has_value(); }
    std::optional<domain::ResourceManifest> get(const domain::Guid& id) override {
        const std::lock_guard lock(mutex_);
        const auto found = stored_.find(id);
        return found == stored_.end() ? std::nullopt : std::optional(found->second);
    }
    void put(const domain::Guid& id, const domain::ResourceManifest& manifest) override {
        const std::lock_guard lock(mutex_);
        stored_[id] = manifest;
    }
    void setCacheStatus(const domain::ResourceManifest& manifest) override {
        const std::lock_guard lock(mutex_);
        // Counts every call, including those for ids that are not stored. Only the status is
        // copied; other differences in the given manifest are ignored.
        ++statusWrites;
        if (auto found = stored_.find(manifest.id); found != stored_.end())
            found->second.cacheStatus = manifest.cacheStatus;
    }
    void remove(const domain::Guid&) override { unexpected(); }
    bool removeDependency(const domain::Guid&, std::optional<domain::Guid>) override { unexpected(); }
    std::set<domain::Guid> idsByType(domain::ResourceType) override { unexpected(); }
    void reset() override { unexpected(); }
    std::int32_t version() override { unexpected(); }
    bool parentsOf(const domain::Guid&) override { unexpected(); }

    // For an id that was never stored, value() throws std::bad_optional_access instead of
    // inventing a status.
    domain::CacheItemStatus statusOf(const domain::Guid& id) { return get(id).value().cacheStatus; }
    // Raised under the mutex but read directly by tests, so read it only after the work under test
    // has finished.
    int statusWrites = 0;

private:
    std::mutex mutex_;
    std::map<domain::Guid, domain::ResourceManifest> stored_;
};

// Appends to two lists and returns the first match. A second put with the same key therefore
// leaves the earlier entry the visible one.
class MemoryAssetsCache final : public domain::cache::IAssetsCache {
public:
    std::optional<domain::Asset> get(const domain::AssetKey& key) override {
        const std::lock_guard lock(mutex_);
        for (const auto& asset : payloads_) {
            if (asset.manifest.key() == key)
                return asset;
        }
        return std::nullopt;
    }
    std::optional<domain::AssetManifest> getManifest(const domain::AssetKey& key) override {
        const std::lock_guard lock(mutex_);
        for (const auto& manifest : manifests_) {
            if (manifest.key() == key)
                return manifest;
        }
        return std::nullopt;
    }
    // Stores payload and manifest, so both get() and getManifest() find the asset afterwards.
    // After putManifest() alone, getManifest() finds it but hasData() is still false.
    void put(const domain::Asset& asset) override {
        const std::lock_guard lock(mutex_);
        payloads_.push_back(asset);
        manifests_.push_back(asset.manifest);
    }
    void putManifest(const domain::AssetManifest& manifest) override {
        const std::lock_guard lock(mutex_);
        manifests_.push_back(manifest);
    }
    bool hasData(const domain::AssetKey& key) override { return get(key).has_value(); }
    std::vector<domain::AssetManifest> getManifests(const std::vector<domain::AssetKey>&) override { unexpected(); }
    void remove(const domain::AssetKey&) override { unexpected(); }
    void setCacheStatus(const domain::AssetManifest&) override { unexpected(); }
    void updateConfig(const AgentConfig&) override { unexpected(); }
    void reset() override { unexpected(); }
    std::int32_t version() override { unexpected(); }
    bool removeFile(const std::string&) override { unexpected(); }

private:
    std::mutex mutex_;
    std::vector<domain::Asset> payloads_;
    std::vector<domain::AssetManifest> manifests_;
};

// Answers the listings from a fixed catalogue: by type in catalogue order, by id in the order of the
// ids followed, when asked, by the resources they depend on.
class CatalogueRepository final : public ResourceRepositoryStub {
public:
    explicit CatalogueRepository(std::vector<domain::ResourceManifest> catalogue) : catalogue_(std::move(catalogue)) {}
    Manifests getAllResources() override { return catalogue_; }
    // The second argument is ignored: the result is the same for true and false.
    Manifests getAllResources(domain::ResourceType type, bool) override {
        Manifests found;
        std::copy_if(catalogue_.begin(), catalogue_.end(), std::back_inserter(found),
                     [type](const auto& resource) { return resource.type == type; });
        return found;
    }
    // Unknown ids are skipped without an error, so the result may be shorter than the id list, and
    // repeated ids give repeated entries.
    Manifests getResources(const std::vector<domain::Guid>& ids, bool withDependencies) override {
        Manifests found;
        for (const auto& id : ids) {
            for (const auto& resource : catalogue_) {
                if (resource.id != id)
                    continue;
                found.push_back(resource);
                if (withDependencies) {
                    // Recursion puts each resource's dependencies right behind it. If a collection
                    // depends on a voice and a sound, and the voice on an effect, the order is
                    // collection, voice, effect, sound. The catalogue must have no dependency
                    // cycle, or this would never end.
                    const auto dependencies = getResources(resource.dependencies, true);
                    found.insert(found.end(), dependencies.begin(), dependencies.end());
                }
            }
        }
        return found;
    }
    // Deliberately empty of effect: the catalogue stays as constructed.
    void reset() override {}

private:
    std::vector<domain::ResourceManifest> catalogue_;
};

// Serves every asset as Ready with its name as payload, except the ids told to fail; records each request.
class ServingAssetRepository final : public AssetRepositoryStub {
public:
    explicit ServingAssetRepository(std::set<domain::Guid> failing = {}) : failing_(std::move(failing)) {}
    // The request is recorded before the failure check, so requested() also lists the attempts
    // that failed. The lock covers only that list; failing_ does not change after construction and
    // is read without it.
    domain::Asset getAsset(const domain::AssetManifest& manifest) override {
        {
            const std::lock_guard lock(mutex_);
            requested_.push_back(manifest);
        }
        if (failing_.contains(manifest.id))
            throw domain::datasources::assets::CannotGetAssetException("the service is unreachable");
        // The payload is the name's bytes, so an asset named "icon" carries 4 bytes, and a test
        // can tell from the data which asset was served.
        domain::Asset asset{manifest, std::vector<std::uint8_t>(manifest.name.begin(), manifest.name.end())};
        // Only the returned copy becomes Ready; the recorded manifest keeps the status it was
        // requested with.
        asset.manifest.cacheStatus = domain::CacheItemStatus::Ready;
        return asset;
    }
    void reset() override {}
    // Returns a copy made under the lock. Its order is the order of arrival, which may vary when
    // assets are fetched in parallel.
    std::vector<domain::AssetManifest> requested() {
        const std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    std::set<domain::Guid> failing_;
    std::mutex mutex_;
    std::vector<domain::AssetManifest> requested_;
};

// Derives the hash and address from the name, so "icon.png" gives the hash "hash-icon.png". The id
// is new on each call, so two assets of the same name still have different ids.
inline domain::AssetManifest assetOf(domain::AssetType type, std::string name,
                                     domain::CacheItemStatus status = domain::CacheItemStatus::Miss) {
    domain::AssetManifest asset;
    asset.id = domain::Guid::generate();
    asset.hash = "hash-" + name;
    asset.type = type;
    asset.url = "https://content.test/" + name;
    // Moved last, after the hash and the address have been built from it.
    asset.name = std::move(name);
    asset.cacheStatus = status;
    return asset;
}

// Sets no dependencies, so a test that needs them adds them to the result. The id is generated, so
// the returned manifest has to be kept to look the resource up later.
inline domain::ResourceManifest resourceOf(domain::ResourceType type, std::string name,
                                           std::vector<domain::AssetManifest> assets = {}) {
    domain::ResourceManifest resource;
    // The parse result is dereferenced without a check, so this fixed text has to remain a
    // parseable version.
    resource.manifestFormatVersion = *domain::SemanticVersion::parse("1.0.0");
    resource.id = domain::Guid::generate();
    resource.type = type;
    resource.name = std::move(name);
    resource.assets = std::move(assets);
    return resource;
}

}  // namespace kestrane::cdsa::testing
