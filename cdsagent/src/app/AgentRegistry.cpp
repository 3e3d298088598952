#include "kestrane/cdsagent/app/AgentRegistry.hpp"

#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"

#include <atomic>
#include <mutex>

namespace kestrane::cdsa {

namespace {

// An owning slot read from any thread.
template <typename T>
class Slot {
public:
    ~Slot() { reset(nullptr); }

    T* get() const { return pointer_.load(std::memory_order_acquire); }

    void reset(std::unique_ptr<T> object) {
        const std::unique_ptr<T> previous(pointer_.exchange(object.release(), std::memory_order_acq_rel));
    }

private:
    std::atomic<T*> pointer_{nullptr};
};

// One slot per kind of object, living as long as the process.
template <typename T>
Slot<T>& slotOf() {
    static Slot<T> slot;
    return slot;
}

struct ConfigSlot {
    std::mutex mutex;
    AgentConfig config{buildDefaultConfig(), Environment::kIntegration};
};
ConfigSlot& configSlot() {
    static ConfigSlot slot;
    return slot;
}

}  // namespace

TaskExecutor* getExecutor() { return slotOf<TaskExecutor>().get(); }
domain::connection::CDSConnection* getCdsConnection() { return slotOf<domain::connection::CDSConnection>().get(); }
domain::datasources::IResourceDatasource* getResourceDatasource() {
    return slotOf<domain::datasources::IResourceDatasource>().get();
}
data::datasources::RESTAssetDatasource* getAssetDatasource() {
    return slotOf<data::datasources::RESTAssetDatasource>().get();
}
domain::datasources::IBusDatasource* getBusDatasource() { return slotOf<domain::datasources::IBusDatasource>().get(); }
domain::auth::ITokenAuthorizer* getTokenAuthorizer() { return slotOf<domain::auth::ITokenAuthorizer>().get(); }
domain::repositories::IResourceRepository* getResourceRepository() {
    return slotOf<domain::repositories::IResourceRepository>().get();
}
domain::repositories::IAssetRepository* getAssetRepository() {
    return slotOf<domain::repositories::IAssetRepository>().get();
}
domain::cache::IResourcesCache* getResourcesCache() { return slotOf<domain::cache::IResourcesCache>().get(); }
domain::cache::IAssetsCache* getAssetsCache() { return slotOf<domain::cache::IAssetsCache>().get(); }

AgentConfig getAgentConfig() {
    auto& slot = configSlot();
    const std::lock_guard lock(slot.mutex);
    return slot.config;
}

namespace registry {
void installExecutor(std::unique_ptr<TaskExecutor> executor) { slotOf<TaskExecutor>().reset(std::move(executor)); }
void installCdsConnection(std::unique_ptr<domain::connection::CDSConnection> connection) {
    slotOf<domain::connection::CDSConnection>().reset(std::move(connection));
}
void installResourceDatasource(std::unique_ptr<domain::datasources::IResourceDatasource> datasource) {
    slotOf<domain::datasources::IResourceDatasource>().reset(std::move(datasource));
}
void installAssetDatasource(std::unique_ptr<data::datasources::RESTAssetDatasource> datasource) {
    slotOf<data::datasources::RESTAssetDatasource>().reset(std::move(datasource));
}
void installBusDatasource(std::unique_ptr<domain::datasources::IBusDatasource> datasource) {
    slotOf<domain::datasources::IBusDatasource>().reset(std::move(datasource));
}
void installTokenAuthorizer(std::unique_ptr<domain::auth::ITokenAuthorizer> authorizer) {
    slotOf<domain::auth::ITokenAuthorizer>().reset(std::move(authorizer));
}
void installResourceRepository(std::unique_ptr<domain::repositories::IResourceRepository> repository) {
    slotOf<domain::repositories::IResourceRepository>().reset(std::move(repository));
}
void installAssetRepository(std::unique_ptr<domain::repositories::IAssetRepository> repository) {
    slotOf<domain::repositories::IAssetRepository>().reset(std::move(repository));
}
void installResourcesCache(std::unique_ptr<domain::cache::IResourcesCache> cache) {
    slotOf<domain::cache::IResourcesCache>().reset(std::move(cache));
}
void installAssetsCache(std::unique_ptr<domain::cache::IAssetsCache> cache) {
    slotOf<domain::cache::IAssetsCache>().reset(std::move(cache));
}

void installAgentConfig(const AgentConfig& config) {
    auto& slot = configSlot();
    const std::lock_guard lock(slot.mutex);
    slot.config = config;
}
}  // namespace registry

}  // namespace kestrane::cdsa
