#include "kestrane/cdsagent/app/AgentBootstrap.hpp"

#include "kestrane/bus/Environment.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/app/FolderStructure.hpp"
#include "kestrane/cdsagent/app/PerUserDatabaseKey.hpp"
#include "kestrane/cdsagent/app/ServiceTrust.hpp"
#include "kestrane/cdsagent/bus/BusDatasource.hpp"
#include "kestrane/cdsagent/bus/HandlerRegistration.hpp"
#include "kestrane/cdsagent/data/connection/CDSRestInCurlConnection.hpp"
#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"
#include "kestrane/cdsagent/data/datasources/RESTResourceDatasource.hpp"
#include "kestrane/cdsagent/domain/DatabaseException.hpp"
#include "kestrane/cdsagent/domain/TokenAuthorizer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <stdexcept>

namespace kestrane::cdsa {

namespace {

std::string quotedPath(const std::filesystem::path& path) {
    std::ostringstream text;
    text << path;
    return text.str();
}

// An empty cacheKey stands for the user's own random key, made on the first start.
void fillDatabaseKey(AgentConfig& config) {
    if (!config.document().is_object() || config.document().value("cacheKey", nlohmann::json()) != "")
        return;
    nlohmann::json document = config.document();
    document["cacheKey"] = loadOrCreateDatabaseKey(defaultDatabaseKeyFile());
    config = AgentConfig(std::move(document), config.environment());
}

bool validate(const AgentConfig& config) {
    try {
        const auto missing = config.missingSettings();
        if (missing.empty())
            return true;
        spdlog::error("Provided configuration is not valid: {} not set", fmt::join(missing, ", "));
        return false;
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("Provided configuration is not readable -> {}", error.what());
        return false;
    }
}

int runInitialisation(const std::function<int()>& steps) {
    try {
        return steps();
    } catch (const std::exception& error) {
        spdlog::error("Unknown exception while agent initialization -> {}", error.what());
    } catch (...) {
        spdlog::error("Unknown exception while agent initialization -> {}", "std::exception_ptr");
    }
    return kInitFailed;
}

}  // namespace

void bootstrapAgent(const AgentConfig& config, const ContentStoreFactory& contentStore) {
    registry::installExecutor(std::make_unique<TaskExecutor>(config.numberOfRequestsThreads()));
    registry::installAgentConfig(config);
    const auto downloadPath = config.downloadPath();
    const auto folder = tryCreateFolderStructure(downloadPath);
    if (!folder)
        throw std::runtime_error(fmt::format("Unable to create downloadPath [{}]", quotedPath(downloadPath)));
    registry::installCdsConnection(
        std::make_unique<data::connection::CDSRestInCurlConnection>(config, serviceTrustFromSettings()));
    // Before the bus: the registration reaches the authorizer as soon as the broker answers.
    registry::installTokenAuthorizer(std::make_unique<domain::auth::TokenAuthorizer>());
    registry::installResourceDatasource(std::make_unique<data::datasources::RESTResourceDatasource>(
        config, getCdsConnection(), getTokenAuthorizer(), getExecutor(), uploadFolders(*folder)));
    registry::installAssetDatasource(
        std::make_unique<data::datasources::RESTAssetDatasource>(config, getCdsConnection(), getTokenAuthorizer()));
    if (contentStore) {
        auto store = contentStore(config, *folder);
        registry::installAssetsCache(std::move(store.assetsCache));
        registry::installResourcesCache(std::move(store.resourcesCache));
        registry::installAssetRepository(std::move(store.assets));
        registry::installResourceRepository(std::move(store.resources));
    }
    registry::installBusDatasource(
        std::make_unique<data::datasources::BusDatasource>(config, &data::datasources::registerMessageHandlers));
}

void destroyAgentObjects() {
    // The running requests use the bus and the repositories: no new one starts, and those running end first.
    if (auto* executor = getExecutor())
        executor->close();
    registry::installBusDatasource(nullptr);
    registry::installExecutor(nullptr);
    registry::installResourceRepository(nullptr);
    registry::installAssetRepository(nullptr);
    // The resources cache refers to the assets cache, so it goes first.
    registry::installResourcesCache(nullptr);
    registry::installAssetsCache(nullptr);
    registry::installAssetDatasource(nullptr);
    registry::installResourceDatasource(nullptr);
    registry::installCdsConnection(nullptr);
    registry::installTokenAuthorizer(nullptr);
}

void resetRepositories() {
    auto* resources = getResourceRepository();
    auto* assets = getAssetRepository();
    if (resources == nullptr || assets == nullptr || getTokenAuthorizer() == nullptr) {
        throw std::runtime_error("Attempt to reset uninitialized repositories");
    }
    resources->reset();
    assets->reset();
}

int initAgent(AgentConfig config, const ContentStoreFactory& contentStore) {
    fillDatabaseKey(config);
    if (!validate(config))
        return kInitRefused;
    try {
        bootstrapAgent(config, contentStore);
        return kInitSuccess;
    } catch (const data::cache::DatabaseException& error) {
        if (!error.isCorruption()) {
            spdlog::error("SQLite cache error -> {}", error.what());
            return kInitFailed;
        }
        spdlog::error("SQLite cache corrupted -> {}", error.what());
    } catch (const std::exception& error) {
        spdlog::error("Error during DependencyInjection initialization -> {}", error.what());
        return kInitFailed;
    } catch (...) {
        spdlog::error("Unknown exception while agent initialization -> {}", "std::exception_ptr");
        return kInitFailed;
    }
    // A corrupted cache: wipe both caches and build the agent again on empty ones.
    return runInitialisation([&] {
        resetRepositories();
        bootstrapAgent(config, contentStore);
        return kInitSuccess;
    });
}

int initAgentFromConfigData(const std::optional<std::string>& configData, Environment environment,
                            const ContentStoreFactory& contentStore) {
    agents::bus::checkEnvironment(environment);
    return runInitialisation([&] {
        AgentConfig config(buildDefaultConfig(), environment);
        if (configData) {
            try {
                config.loadFromText(*configData);
            } catch (const nlohmann::json::parse_error& error) {
                spdlog::error("Invalid configData JSON -> {}", error.what());
                return kInitRefused;
            }
        }
        spdlog::info("configData: {} environment: {}", configData ? config.maskedText() : "DEFAULT",
                     environmentName(environment));
        config.setEnvironment(environment);
        return initAgent(std::move(config), contentStore);
    });
}

int initAgentFromConfigPath(const std::optional<std::string>& configPath, Environment environment,
                            const ContentStoreFactory& contentStore) {
    agents::bus::checkEnvironment(environment);
    spdlog::info("pathToConfig: {} environment: {}", configPath.value_or("DEFAULT"), environmentName(environment));
    return runInitialisation([&] {
        AgentConfig config(buildDefaultConfig(), environment);
        if (configPath) {
            try {
                config.loadFromFile(
                    std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(configPath->c_str()))));
            } catch (const std::exception& error) {
                spdlog::error("Invalid pathToConfig -> {}", error.what());
                return kInitRefused;
            }
        }
        config.setEnvironment(environment);
        return initAgent(std::move(config), contentStore);
    });
}

}  // namespace kestrane::cdsa
