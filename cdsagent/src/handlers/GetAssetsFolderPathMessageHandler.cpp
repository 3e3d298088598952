#include "kestrane/cdsagent/handlers/GetAssetsFolderPathMessageHandler.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/app/FolderStructure.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

bus::MessageKey GetAssetsFolderPathMessageHandler::key() const { return commandKey("GetAssetsFolderPath"); }

std::optional<CDSAMessage> GetAssetsFolderPathMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                TaskContext& context) {
    return withTaskLog("GetAssetsFolderPathMessageHandler [handleMessageImpl]", context, [&] {
        replyWithObject(request, {{"assetsFolderPath", toGenericUtf8Path(getAgentConfig().downloadPath())}});
    });
}

}  // namespace kestrane::cdsa::domain::messages::handlers
