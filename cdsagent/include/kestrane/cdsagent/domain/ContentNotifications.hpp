#pragma once

#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"

// What the agent announces on Events while it works. Each carries the id of the request that caused it.
namespace kestrane::cdsa::domain {

CDSAMessage assetAvailableMessage(const Asset& asset, const Guid& requestId);
CDSAMessage resourceReadyMessage(const ResourceManifest& resource, const Guid& requestId);
// The asset's payload travels as raw data part 0.
CDSAMessage resourceUIAvailableMessage(const ResourceManifest& resource, const Asset& asset, const Guid& requestId);
CDSAMessage resourceRemovedMessage(const Guid& resourceId, const Guid& requestId);

// The same messages, sent through the bus datasource.
void publishAssetAvailable(const Asset& asset, const Guid& requestId);
void publishResourceReady(const ResourceManifest& resource, const Guid& requestId);
void publishResourceUIAvailable(const ResourceManifest& resource, const Asset& asset, const Guid& requestId);
void publishResourceRemoved(const Guid& resourceId, const Guid& requestId);

}  // namespace kestrane::cdsa::domain
