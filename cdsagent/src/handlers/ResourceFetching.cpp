#include "kestrane/cdsagent/handlers/ResourceFetching.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/domain/ContentNotifications.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/ReplyEntries.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <set>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::string_view kNotifyTag = "CDSAMessageHandler [getResourcesAndNotify]";

bool isPicture(AssetType type) { return type == AssetType::thumbnail || type == AssetType::icon; }

void storeReady(ResourceManifest& resource) {
    resource.cacheStatus = CacheItemStatus::Ready;
    if (auto* cache = getResourcesCache())
        cache->setCacheStatus(resource);
}

Asset getAssetLogged(const AssetManifest& manifest, const bus::Uuid& parentTaskId, const bus::Uuid& taskId,
                     std::string_view tag) {
    auto asset = assetRepository().getAsset(manifest);
    spdlog::debug("{} async getting asset {}, url: {}, cache: {} thread_id: {} parent_task_id: {} task_id: {}", tag,
                  enumName(manifest.type).value_or(""), manifest.url, enumName(asset.manifest.cacheStatus).value_or(""),
                  currentThreadNumber(), parentTaskId.toString(), taskId.toString());
    return asset;
}

// The tasks of one call share the resource records: an asset entry's replacement and the check, change
// and announcement of a resource's status happen under one lock, so a resource is announced
// UIAvailable once and its stored status never goes back.
class NotifyingFetch {
public:
    NotifyingFetch(ResourceFetchMode mode, const bus::MessageId& requestId, TaskContext& context, bool withIcons)
        : mode_(mode), requestId_(requestId), context_(context), withIcons_(withIcons) {}

    void spawnFor(ResourceManifest& resource, FailureSlots& failures) {
        spdlog::debug("{} manifest {}", kNotifyTag, resource.id.toString());
        if (resource.assets.empty()) {
            markUiAvailable(resource);
            return;
        }
        failures.resize(resource.assets.size());
        for (std::size_t index = 0; index < resource.assets.size(); ++index) {
            const auto& asset = resource.assets[index];
            if (asset.type == AssetType::icon && !withIcons_) {
                spdlog::debug("The icon will NOT be downloaded because of: [withIcons=false]");
                markUiAvailable(resource);
                continue;
            }
            const bool wanted = mode_ == ResourceFetchMode::full || asset.type == AssetType::icon;
            if (!wanted || asset.type == AssetType::preview || asset.cacheStatus == CacheItemStatus::Ready)
                continue;
            context_.subflow.spawn([this, &resource, index, &failure = failures[index], manifest = asset] {
                try {
                    fetchAndNotify(resource, index, manifest);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        }
    }

private:
    void fetchAndNotify(ResourceManifest& resource, std::size_t index, const AssetManifest& manifest) {
        const auto asset = getAssetLogged(manifest, context_.taskId, bus::Uuid::generate(), kNotifyTag);
        const std::lock_guard lock(mutex_);
        resource.assets[index] = asset.manifest;
        publishAssetAvailable(asset, requestId_);
        if (isPicture(manifest.type) && markUiAvailable(resource))
            publishResourceUIAvailable(resource, asset, requestId_);
    }

    const ResourceFetchMode mode_;
    const bus::MessageId& requestId_;
    TaskContext& context_;
    const bool withIcons_;
    std::mutex mutex_;
};

}  // namespace

void getResourcesAndNotify(std::vector<ResourceManifest>& resources, ResourceFetchMode mode,
                           const bus::MessageId& requestId, TaskContext& context, bool withIcons) {
    const auto start = logTaskStart(kNotifyTag, context.taskId);
    std::vector<FailureSlots> failures(resources.size());
    NotifyingFetch fetch(mode, requestId, context, withIcons);
    try {
        for (std::size_t index = 0; index < resources.size(); ++index)
            fetch.spawnFor(resources[index], failures[index]);
    } catch (...) {
        // The tasks already spawned use this frame's records.
        context.subflow.join();
        throw;
    }
    context.subflow.join();
    for (const auto& slots : failures)
        rethrowFirstFailure(slots);
    if (mode == ResourceFetchMode::full) {
        for (auto& resource : resources) {
            storeReady(resource);
            publishResourceReady(resource, requestId);
        }
    }
    logTaskStop(kNotifyTag, context.taskId, start);
}

void fetchUiAssetsForReply(ResourceManifest& resource, DataSlots& data, FailureSlots& failures, TaskContext& context,
                           bool download, std::string_view tag) {
    data.resize(resource.assets.size());
    failures.resize(resource.assets.size());
    if (!download)
        return;
    for (std::size_t index = 0; index < resource.assets.size(); ++index) {
        auto& entry = resource.assets[index];
        if (!isPicture(entry.type))
            continue;
        context.subflow.spawn([&entry, &slot = data[index], &failure = failures[index], parent = context.taskId, tag] {
            try {
                auto asset = getAssetLogged(entry, parent, bus::Uuid::generate(), tag);
                entry.cacheStatus = asset.manifest.cacheStatus;
                slot = std::move(asset.payload);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    }
}

void rethrowFirstFailure(const FailureSlots& failures) {
    for (const auto& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

void requireEveryResource(const std::vector<Guid>& ids, const std::vector<ResourceManifest>& resources) {
    std::set<Guid> found;
    for (const auto& resource : resources)
        found.insert(resource.id);
    std::string text;
    for (const auto& id : ids) {
        if (!found.contains(id))
            text += "\n" + id.toString();
    }
    if (!text.empty())
        throw MessageHandlerException(kNotInCacheCode, "Requested resources do not exist:" + text);
}

Asset getCachedAsset(const AssetManifest& manifest, std::string_view tag) {
    auto* cache = getAssetsCache();
    if (cache != nullptr) {
        if (auto asset = cache->get(manifest.key()))
            return *asset;
    }
    throw MessageHandlerException(kNotInCacheCode, fmt::format("{} Asset id: {}, hash: {} is not in cache", tag,
                                                               manifest.id.toString(), manifest.hash));
}

ResourceManifest getCachedResource(const Guid& id, std::string_view tag) {
    auto* cache = getResourcesCache();
    if (cache != nullptr) {
        if (auto resource = cache->get(id))
            return *resource;
    }
    throw MessageHandlerException(kNotInCacheCode,
                                  fmt::format("{} Resource id: {} is not in cache", tag, id.toString()));
}

}  // namespace kestrane::cdsa::domain::messages::handlers
