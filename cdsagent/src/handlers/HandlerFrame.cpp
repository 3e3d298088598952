#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"

#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

bus::MessageKey commandKey(std::string type) { return {bus::toNumber(bus::Channel::Commands), std::move(type)}; }

void replyWithManifest(const CDSAMessage& request, const ResourceManifest& manifest, std::optional<std::string> type) {
    auto reply = makeReply(request);
    reply.envelope.object = ResourceJsonAdapter::resourceManifestToJson(manifest);
    if (type)
        reply.envelope.type = std::move(*type);
    sendToBus(reply);
}

void replyWithObject(const CDSAMessage& request, nlohmann::json object) {
    auto reply = makeReply(request);
    if (!object.is_null())
        reply.envelope.object = std::move(object);
    sendToBus(reply);
}

void replyWithLoggedError(const CDSAMessage& request, std::int32_t code, std::string text) {
    spdlog::error("{}", text);
    replyWithError(request, code, std::move(text));
}

}  // namespace kestrane::cdsa::domain::messages::handlers
