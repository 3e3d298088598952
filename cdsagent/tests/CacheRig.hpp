/*
 * Gives a test real cache databases in a scratch folder together with a matching process-wide
 * configuration. The constructor only prepares and installs the configuration; start() builds the
 * caches and can be called again to reopen the same files.
 */
#pragma once

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <memory>

namespace kestrane::cdsa::testing {

// Cache files in a fresh folder, the configuration installed process-wide as the bootstrap does, and
// the caches built in bootstrap order: assets first, then resources.
class CacheRig {
public:
    explicit CacheRig(nlohmann::json overrides = nlohmann::json::object()) {
        document_ = buildDefaultConfig();
        document_["downloadPath"] = folder_.path().string();
        document_["cacheKey"] = "key-of-the-test-caches";
        // Merged last, so overrides win over the folder and key set above; a null in the overrides
        // removes that setting.
        document_.merge_patch(overrides);
        registry::installAgentConfig(config());
    }
    // Releases the resources cache first, since it was built on a reference to the assets cache.
    // The default configuration is then put back for whatever runs next in the process.
    ~CacheRig() {
        resources.reset();
        assets.reset();
        registry::installAgentConfig(AgentConfig(buildDefaultConfig(), Environment::kIntegration));
    }
    CacheRig(const CacheRig&) = delete;
    CacheRig& operator=(const CacheRig&) = delete;

    AgentConfig config() const { return AgentConfig(document_, Environment::kIntegration); }
    // Installs the new configuration at once, but existing caches were constructed from the old
    // one; start() passes the new one to their constructors.
    void set(const char* key, nlohmann::json value) {
        document_[key] = std::move(value);
        registry::installAgentConfig(config());
    }

    std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }
    std::filesystem::path assetsPath() const { return path("AssetCache01.dat"); }
    std::filesystem::path heavyPath() const { return path("HeavyAssetCache01.dat"); }
    std::filesystem::path resourcesPath() const { return path("ResourceCache01.dat"); }

    // A direct connection to one of the files, with the caches' key.
    SQLite::Database open(const std::filesystem::path& file) const {
        return data::cache::openEncryptedDatabase(file, data::cache::kOpenOrCreate, config().cacheKey(), false);
    }

    void start(bool migrate = true) {
        // Both old caches go before new ones are made. Assignment alone would open each file a
        // second time while its old cache still existed.
        resources.reset();
        assets.reset();
        assets = std::make_unique<data::cache::SQLiteAssetsCache>(config(), assetsPath(), migrate);
        resources = std::make_unique<data::cache::SQLiteResourcesCache>(config(), resourcesPath(), *assets, migrate);
    }

    // Both pointers are null until start() is called.
    std::unique_ptr<data::cache::SQLiteAssetsCache> assets;
    std::unique_ptr<data::cache::SQLiteResourcesCache> resources;

private:
    // Declared after the caches and so destroyed before them, which is why the destructor resets
    // the caches explicitly.
    ScratchFolder folder_;
    nlohmann::json document_;
};

}  // namespace kestrane::cdsa::testing
