#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"

#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

// Cache-first fetching of the assets of resources, one task per asset in the request's subflow, and the
// notifications that tell the front end what became usable: AssetAvailable per asset, ResourceUIAvailable
// once a resource has its picture, ResourceReady once all its files are there.
namespace kestrane::cdsa::domain::messages::handlers {

enum class ResourceFetchMode : std::int32_t { icons = 0, full = 1 };

// One slot per asset of a resource, written by the asset's task and read after the join.
using FailureSlots = std::vector<std::exception_ptr>;
using DataSlots = std::vector<std::vector<std::uint8_t>>;

// Fetches what the mode asks for (never previews; icons only with withIcons), announces it, joins, and
// rethrows the first failure in resource and asset order. In full mode every resource then becomes
// Ready and is announced, unless some asset failed.
void getResourcesAndNotify(std::vector<ResourceManifest>& resources, ResourceFetchMode mode,
                           const agents::bus::MessageId& requestId, TaskContext& context, bool withIcons);

// Spawns a task per thumbnail and icon of the resource (with download) that fills its data slot; the
// caller joins the subflow before reading the slots.
void fetchUiAssetsForReply(ResourceManifest& resource, DataSlots& data, FailureSlots& failures, TaskContext& context,
                           bool download, std::string_view tag);
void rethrowFirstFailure(const FailureSlots& failures);

inline constexpr std::int32_t kNotInCacheCode = -94;

// -94 "Requested resources do not exist:" followed by a line with each id asked for that the resources
// (what the cache and the service hold) lack.
void requireEveryResource(const std::vector<Guid>& ids, const std::vector<ResourceManifest>& resources);

// From the caches only; -94 "... is not in cache" otherwise.
Asset getCachedAsset(const AssetManifest& manifest, std::string_view tag);
ResourceManifest getCachedResource(const Guid& id, std::string_view tag);

}  // namespace kestrane::cdsa::domain::messages::handlers
