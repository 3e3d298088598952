#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/domain/Repositories.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/cache/IResourcesCache.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrane::cdsa {

// The agent's content store: its caches over the content service, reached through the repositories;
// the handlers also read the caches directly. The repositories use the caches, which outlive them.
struct ContentStore {
    std::unique_ptr<domain::repositories::IResourceRepository> resources;
    std::unique_ptr<domain::repositories::IAssetRepository> assets;
    // The caches the repositories work on, when the store has its own (the resources cache refers to
    // the assets cache and is destroyed first).
    std::unique_ptr<domain::cache::IAssetsCache> assetsCache{};
    std::unique_ptr<domain::cache::IResourcesCache> resourcesCache{};
};
// Builds the store for a configuration and the download folder; may throw DatabaseException.
using ContentStoreFactory =
    std::function<ContentStore(const AgentConfig&, const std::filesystem::path& downloadFolder)>;

// The agent's own store: the encrypted caches in the download folder (assets first, then resources,
// each migrated from older files), and the repositories over them and the installed datasources.
ContentStore buildCacheContentStore(const AgentConfig& config, const std::filesystem::path& downloadFolder);

// Builds the registry's objects in order: executor, configuration, download folder, the HTTPS
// transport to the configured service with the trust from the settings, token authorizer, resource and
// asset datasources, content store (when a factory is given), bus datasource. Not transactional;
// throws on failure.
void bootstrapAgent(const AgentConfig& config, const ContentStoreFactory& contentStore = {});
// Stops the bus first, then the executor (waiting for its work), then the store, the datasources, the
// transport and the authorizer.
void destroyAgentObjects();
// Wipes both caches; std::runtime_error "Attempt to reset uninitialized repositories" when missing.
void resetRepositories();

// Result codes of the initialisation functions.
inline constexpr int kInitSuccess = 0;
inline constexpr int kInitRefused = -95;
inline constexpr int kInitFailed = -99;

// Validates and bootstraps. A corrupted cache database is wiped and the bootstrap run again; any other
// database error is an error.
int initAgent(AgentConfig config, const ContentStoreFactory& contentStore = {});
int initAgentFromConfigData(const std::optional<std::string>& configData, Environment environment,
                            const ContentStoreFactory& contentStore = {});
// A given path must name a readable configuration file.
int initAgentFromConfigPath(const std::optional<std::string>& configPath, Environment environment,
                            const ContentStoreFactory& contentStore = {});

}  // namespace kestrane::cdsa
