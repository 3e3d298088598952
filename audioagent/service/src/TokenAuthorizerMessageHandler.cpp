#include "kestrane/audioagent/service/TokenAuthorizerMessageHandler.hpp"

#include "kestrane/audioagent/service/AgentMessage.hpp"
#include "kestrane/audioagent/service/TaggedLog.hpp"

namespace kestrane::audioagent {

namespace bus = agents::bus;

namespace {

constexpr std::string_view kTokenAuthorizerTag = "TokenAuthorizerMessageHandler";

bool handsOutCredentials(bus::SourceType type) {
    return type == bus::SourceType::UI || type == bus::SourceType::AccountsAgent;
}

}  // namespace

std::optional<bus::Message> TokenAuthorizerMessageHandler::handle(const bus::Message& message) {
    const auto parsed = parseAgentMessage(message);
    if (!parsed) {
        logTagged(spdlog::level::err, kTokenAuthorizerTag, "Dropping a malformed authorization message, type={}", key_.type);
        return std::nullopt;
    }
    const AgentMessage& request = parsed.value();
    if (!handsOutCredentials(request.source.sourceType)) {
        logTagged(spdlog::level::warn, kTokenAuthorizerTag,
                  "Dropping the authorization message type={}, id={} from sourceId={}, sourceType={}", request.type,
                  request.id.text(), request.source.sourceId, bus::sourceTypeName(request.source.sourceType));
        return std::nullopt;
    }
    const bool taken = provider_.handleAuthMessage(request.toMessage());
    logTagged(spdlog::level::debug, kTokenAuthorizerTag, "Authorization message type={}, id={} {}", request.type, request.id.text(),
              taken ? "taken" : "refused by the token provider");
    return std::nullopt;
}

}  // namespace kestrane::audioagent
