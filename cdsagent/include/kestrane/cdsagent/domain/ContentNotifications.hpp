#pragma once

#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"

// What the agent announces on Events while it works. Each carries the id of the request that caused it.
namespace kestrane::cdsa::domain {

CDSAMessage assetAvailableMessage(const Asset& asset, const agents::bus::MessageId& requestId);
CDSAMessage resourceReadyMessage(const ResourceManifest& resource, const agents::bus::MessageId& requestId);
// The asset's payload travels as raw data part 0.
CDSAMessage resourceUIAvailableMessage(const ResourceManifest& resource, const Asset& asset,
                                       const agents::bus::MessageId& requestId);
CDSAMessage resourceRemovedMessage(const Guid& resourceId, const agents::bus::MessageId& requestId);

// The same messages, sent through the bus datasource.
void publishAssetAvailable(const Asset& asset, const agents::bus::MessageId& requestId);
void publishResourceReady(const ResourceManifest& resource, const agents::bus::MessageId& requestId);
void publishResourceUIAvailable(const ResourceManifest& resource, const Asset& asset,
                                const agents::bus::MessageId& requestId);
void publishResourceRemoved(const Guid& resourceId, const agents::bus::MessageId& requestId);

}  // namespace kestrane::cdsa::domain
