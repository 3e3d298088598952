#pragma once

#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/Repositories.hpp"
#include "kestrane/cdsagent/domain/cache/IAssetsCache.hpp"
#include "kestrane/cdsagent/domain/datasources/IResourceDatasource.hpp"

// The process-wide objects a handler body cannot do without; std::runtime_error naming the missing one
// when the agent runs without it (during teardown).
namespace kestrane::cdsa::domain::messages::handlers {

repositories::IResourceRepository& resourceRepository();
repositories::IAssetRepository& assetRepository();
cache::IAssetsCache& assetsCache();
datasources::IResourceDatasource& resourceDatasource();
// Through the bus endpoint; nothing happens without one.
void sendToBus(const CDSAMessage& message);

}  // namespace kestrane::cdsa::domain::messages::handlers
