#include "kestrane/cdsagent/handlers/DownloadMessageHandlers.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/ContentJson.hpp"
#include "kestrane/cdsagent/domain/ContentNotifications.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/ResourceFetching.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::int32_t kAssetDownloadFailed = 54;
constexpr std::int32_t kResourceDownloadFailed = 55;

// The first element that holds "withIcons" decides for the whole request.
bool readWithIcons(const nlohmann::json& elements) {
    for (const auto& element : elements) {
        if (element.is_object() && element.contains("withIcons"))
            return element.at("withIcons").get<bool>();
    }
    return false;
}

CDSAMessage counterReply(const CDSAMessage& request, std::atomic<std::int64_t>& counter) {
    auto reply = makeReply(request);
    reply.envelope.object = nlohmann::json{{"id", counter.fetch_add(1)}};
    return reply;
}

// Announces each reference the cache knows, in order, downloading payloads it lacks; returns the ones
// it does not know.
std::vector<AssetKey> deliverRequestedAssets(const std::vector<AssetKey>& references, const bus::MessageId& requestId) {
    auto& cache = assetsCache();
    std::vector<AssetKey> missing;
    for (const auto& reference : references) {
        auto asset = cache.get(reference);
        if (!asset) {
            const auto manifest = cache.getManifest(reference);
            if (!manifest) {
                missing.push_back(reference);
                continue;
            }
            asset = assetRepository().getAsset(*manifest);
        }
        publishAssetAvailable(*asset, requestId);
    }
    return missing;
}

}  // namespace

std::atomic<std::int64_t> DownloadResourcesMessageHandler::downloadCounter_{1};
std::atomic<std::int64_t> DownloadAssetsMessageHandler::downloadCounter_{1};

bus::MessageKey DownloadResourcesMessageHandler::key() const { return commandKey("DownloadResources"); }

std::optional<CDSAMessage> DownloadResourcesMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    constexpr std::string_view kTag = "DownloadResourcesMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireArrayObject(request);
    const auto ids = readResourceIdRequests(request);
    if (!ids.empty())
        addCrashBreadcrumb("[{}] with id {}", request.envelope.type, ids.front().toString());
    auto reply = counterReply(request, downloadCounter_);
    auto resources = resourceRepository().getResources(ids, false);
    const bool withIcons = readWithIcons(*request.envelope.object);
    requireEveryResource(ids, resources);
    const auto failed = [&](std::int32_t code, const char* form, const std::exception& error) {
        const auto text =
            fmt::format(fmt::runtime(form),
                        resources.empty() ? std::string() : resourceTypeText(resources.front().type), error.what());
        addCrashBreadcrumb("{} {}", kTag, text);
        return MessageHandlerException(code, text);
    };
    try {
        getResourcesAndNotify(resources, ResourceFetchMode::full, request.envelope.id, context, withIcons);
    } catch (const datasources::assets::AssetDatasourceException& error) {
        throw failed(kAssetDownloadFailed, "Unable download asset of the {} because {}", error);
    } catch (const datasources::resources::ResourceDatasourceException& error) {
        throw failed(kResourceDownloadFailed, "Unable download resource {} because {}", error);
    }
    logTaskStop(kTag, context.taskId, start);
    return reply;
}

bus::MessageKey DownloadAssetsMessageHandler::key() const { return commandKey("DownloadAssets"); }

std::optional<CDSAMessage> DownloadAssetsMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    return withTaskLog("DownloadAssetsMessageHandler [handleMessageImpl]", context, [&] {
        requireArrayObject(request);
        const auto references = readAssetRequests(request);
        if (!references.empty()) {
            addCrashBreadcrumb("[{}] with id {} and hash {}", request.envelope.type, references.front().id.toString(),
                               references.front().hash);
        }
        sendToBus(counterReply(request, downloadCounter_));
        const auto missing = deliverRequestedAssets(references, request.envelope.id);
        if (!missing.empty()) {
            std::string text = "Requested assets are not available:";
            for (const auto& reference : missing)
                text += "\n" + reference.id.toString();
            throw MessageHandlerException(kNotInCacheCode, text);
        }
    });
}

}  // namespace kestrane::cdsa::domain::messages::handlers
