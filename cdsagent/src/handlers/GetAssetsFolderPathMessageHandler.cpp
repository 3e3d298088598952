#include "kestrane/cdsagent/handlers/GetAssetsFolderPathMessageHandler.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/app/FolderStructure.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

bus::MessageKey GetAssetsFolderPathMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "GetAssetsFolderPath"};
}

std::optional<CDSAMessage> GetAssetsFolderPathMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "GetAssetsFolderPathMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    auto reply = makeReply(request);
    reply.envelope.object = nlohmann::json{{"assetsFolderPath", toGenericUtf8Path(getAgentConfig().downloadPath())}};
    if (auto* datasource = getBusDatasource()) datasource->sendRequest(reply);
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

} // namespace kestrane::cdsa::domain::messages::handlers
