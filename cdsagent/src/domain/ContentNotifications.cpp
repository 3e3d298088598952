#include "kestrane/cdsagent/domain/ContentNotifications.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/domain/AssetFileNames.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"

namespace kestrane::cdsa::domain {

namespace bus = agents::bus;

namespace {

CDSAMessage notification(std::string type, const bus::MessageId& requestId, nlohmann::json object) {
    CDSAMessage message;
    message.channel = bus::toNumber(bus::Channel::Events);
    message.envelope.type = std::move(type);
    message.envelope.id = requestId;
    message.envelope.object = std::move(object);
    return message;
}

void publish(const CDSAMessage& message) {
    if (auto* datasource = getBusDatasource())
        datasource->sendRequest(message);
}

}  // namespace

CDSAMessage assetAvailableMessage(const Asset& asset, const bus::MessageId& requestId) {
    return notification("AssetAvailable", requestId,
                        {{"id", asset.manifest.id.toString()},
                         {"size", asset.payload.size()},
                         {"hash", asset.manifest.hash},
                         {"name", storedFileName(asset.manifest, getAgentConfig().downloadPath())}});
}

CDSAMessage resourceReadyMessage(const ResourceManifest& resource, const bus::MessageId& requestId) {
    return notification("ResourceReady", requestId, ResourceJsonAdapter::resourceManifestToJson(resource));
}

CDSAMessage resourceUIAvailableMessage(const ResourceManifest& resource, const Asset& asset,
                                       const bus::MessageId& requestId) {
    auto message =
        notification("ResourceUIAvailable", requestId, ResourceJsonAdapter::resourceManifestToJson(resource));
    attachRawData(message, asset.payload);
    return message;
}

CDSAMessage resourceRemovedMessage(const Guid& resourceId, const bus::MessageId& requestId) {
    return notification("ResourceRemoved", requestId, {{"resourceId", resourceId.toString()}});
}

void publishAssetAvailable(const Asset& asset, const bus::MessageId& requestId) {
    publish(assetAvailableMessage(asset, requestId));
}
void publishResourceReady(const ResourceManifest& resource, const bus::MessageId& requestId) {
    publish(resourceReadyMessage(resource, requestId));
}
void publishResourceUIAvailable(const ResourceManifest& resource, const Asset& asset, const bus::MessageId& requestId) {
    publish(resourceUIAvailableMessage(resource, asset, requestId));
}
void publishResourceRemoved(const Guid& resourceId, const bus::MessageId& requestId) {
    publish(resourceRemovedMessage(resourceId, requestId));
}

}  // namespace kestrane::cdsa::domain
