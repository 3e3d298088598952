#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/app/TaskExecutor.hpp"
#include "kestrane/cdsagent/domain/IBusDatasource.hpp"
#include "kestrane/cdsagent/domain/ITokenAuthorizer.hpp"
#include "kestrane/cdsagent/domain/Repositories.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/cache/IResourcesCache.hpp"
#include "kestrane/cdsagent/domain/connection/CDSConnection.hpp"
#include "kestrane/cdsagent/domain/datasources/IResourceDatasource.hpp"

#include <memory>

// The process-wide objects of the agent. Each getter yields null before the object is installed and
// after it is cleared; a slot is one atomic pointer, so a reader sees null or a whole object. Replacing
// a slot stores the new object before destroying the old one; clearing stores null first.
namespace kestrane::cdsa::data::datasources {
class RESTAssetDatasource;
}

namespace kestrane::cdsa {

TaskExecutor* getExecutor();
domain::connection::CDSConnection* getCdsConnection();
domain::datasources::IResourceDatasource* getResourceDatasource();
data::datasources::RESTAssetDatasource* getAssetDatasource();
domain::datasources::IBusDatasource* getBusDatasource();
domain::auth::ITokenAuthorizer* getTokenAuthorizer();
domain::repositories::IResourceRepository* getResourceRepository();
domain::repositories::IAssetRepository* getAssetRepository();
domain::cache::IResourcesCache* getResourcesCache();
domain::cache::IAssetsCache* getAssetsCache();
// A copy: the built-in defaults with kIntegration until the bootstrap installs the configuration.
AgentConfig getAgentConfig();

namespace registry {
void installExecutor(std::unique_ptr<TaskExecutor> executor);
void installCdsConnection(std::unique_ptr<domain::connection::CDSConnection> connection);
void installResourceDatasource(std::unique_ptr<domain::datasources::IResourceDatasource> datasource);
void installAssetDatasource(std::unique_ptr<data::datasources::RESTAssetDatasource> datasource);
void installBusDatasource(std::unique_ptr<domain::datasources::IBusDatasource> datasource);
void installTokenAuthorizer(std::unique_ptr<domain::auth::ITokenAuthorizer> authorizer);
void installResourceRepository(std::unique_ptr<domain::repositories::IResourceRepository> repository);
void installAssetRepository(std::unique_ptr<domain::repositories::IAssetRepository> repository);
void installResourcesCache(std::unique_ptr<domain::cache::IResourcesCache> cache);
void installAssetsCache(std::unique_ptr<domain::cache::IAssetsCache> cache);
void installAgentConfig(const AgentConfig& config);
}  // namespace registry

}  // namespace kestrane::cdsa
