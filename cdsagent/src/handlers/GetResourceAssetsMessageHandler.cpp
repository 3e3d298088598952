#include "kestrane/cdsagent/handlers/GetResourceAssetsMessageHandler.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/AssetFileNames.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/ResourceFetching.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

bus::MessageKey GetResourceAssetsMessageHandler::key() const { return commandKey("getResourceAssets"); }

std::optional<CDSAMessage> GetResourceAssetsMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    constexpr std::string_view kTag = "GetResourceAssetsMessageHandler [handleMessageImpl]";
    return withRequestObject(kTag, request, context, [&](const nlohmann::json& object) {
        const auto id = readResourceId(object);
        addCrashBreadcrumb("[{}] with id {}", request.envelope.type, id.toString());
        const auto manifest = getCachedResource(id, kTag);
        auto reply = makeReply(request);
        reply.envelope.object = generateResponse(manifest, reply);
        sendToBus(reply);
    });
}

nlohmann::json GetResourceAssetsMessageHandler::generateResponse(const ResourceManifest& manifest, CDSAMessage& reply) {
    constexpr std::string_view kTag = "GetResourceAssetsMessageHandler [generateResponse]";
    auto object = ResourceJsonAdapter::resourceManifestToJson(manifest);
    auto& assets = object["assets"];
    for (std::size_t index = 0; index < assets.size(); ++index) {
        auto& element = assets[index];
        // The reply names the file the asset is kept in, where its readers open it.
        if (index < manifest.assets.size())
            element["name"] = storedFileName(manifest.assets[index], getAgentConfig().downloadPath());
        if (common::JsonUtils::parseAssetType(element.at("type").get<std::string>()) != AssetType::xml)
            continue;
        AssetManifest key;
        key.id = Guid::fromText(element.at("id").get<std::string>());
        key.hash = element.at("hash").get<std::string>();
        attachRawDataIndexed(element, reply, getCachedAsset(key, kTag).payload);
    }
    return object;
}

}  // namespace kestrane::cdsa::domain::messages::handlers
