#include "kestrane/cdsagent/handlers/HandlerServices.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kestrane::cdsa::domain::messages::handlers {

namespace {
template <typename Service>
Service& required(Service* service, const char* name) {
    if (service == nullptr)
        throw std::runtime_error(fmt::format("The {} is not available", name));
    return *service;
}
}  // namespace

repositories::IResourceRepository& resourceRepository() {
    return required(getResourceRepository(), "resource repository");
}
repositories::IAssetRepository& assetRepository() { return required(getAssetRepository(), "asset repository"); }
cache::IAssetsCache& assetsCache() { return required(getAssetsCache(), "assets cache"); }
datasources::IResourceDatasource& resourceDatasource() {
    return required(getResourceDatasource(), "resource datasource");
}

void sendToBus(const CDSAMessage& message) {
    if (auto* datasource = getBusDatasource())
        datasource->sendRequest(message);
}

}  // namespace kestrane::cdsa::domain::messages::handlers
