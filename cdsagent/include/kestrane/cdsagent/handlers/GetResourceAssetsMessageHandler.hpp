#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/json/Json.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, "getResourceAssets"): the cached manifest of one resource with the payloads of its xml
// assets as raw data parts, each named by its element's "rawDataIndex"; -94 when the resource or one
// of those payloads is not cached. The content service is never asked.
class GetResourceAssetsMessageHandler final : public CDSAMessageHandler {
public:
    agents::bus::MessageKey key() const override;

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override;

private:
    static nlohmann::json generateResponse(const ResourceManifest& manifest, CDSAMessage& reply);
};

}  // namespace kestrane::cdsa::domain::messages::handlers
