#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::cdsa::domain::cache {

// The asset versions kept on disk: one manifest row each and the payload, by a fixed storage rule.
class IAssetsCache {
public:
    virtual ~IAssetsCache() = default;
    // The manifest row exists and the payload is where the storage rule puts it.
    virtual bool hasData(const AssetKey& key) = 0;
    // The stored row with its payload; nothing when either is missing or the payload is empty.
    virtual std::optional<Asset> get(const AssetKey& key) = 0;
    virtual std::optional<AssetManifest> getManifest(const AssetKey& key) = 0;
    // The manifests found, in the order of the keys; missing keys are skipped.
    virtual std::vector<AssetManifest> getManifests(const std::vector<AssetKey>& keys) = 0;
    // Replaces any stored copy of the version; the row's size becomes the payload length.
    virtual void put(const Asset& asset) = 0;
    // Stores the row only when the version has none yet.
    virtual void putManifest(const AssetManifest& manifest) = 0;
    // Deletes payload and row of a version whose payload is stored.
    virtual void remove(const AssetKey& key) = 0;
    virtual void setCacheStatus(const AssetManifest& manifest) = 0;
    virtual void updateConfig(const AgentConfig& config) = 0;
    // Wipes both databases; payload files stay.
    virtual void reset() = 0;
    virtual std::int32_t version() = 0;
    // Removes downloadPath/name (a plain name inside the folder); false when there was nothing.
    virtual bool removeFile(const std::string& name) = 0;
};

}  // namespace kestrane::cdsa::domain::cache
