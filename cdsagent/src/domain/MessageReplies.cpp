#include "kestrane/cdsagent/domain/MessageReplies.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/common/Crc32.hpp"

namespace kestrane::cdsa::domain {

std::uint64_t attachRawData(CDSAMessage& message, std::vector<std::uint8_t> bytes) {
    const auto checksum = common::crc32(bytes);
    return message.addRawData(std::move(bytes), checksum);
}

std::uint64_t attachRawDataIndexed(nlohmann::json& object, CDSAMessage& message, std::vector<std::uint8_t> bytes) {
    const auto index = attachRawData(message, std::move(bytes));
    object["rawDataIndex"] = index;
    return index;
}

void replyWithError(const CDSAMessage& request, std::int32_t code, std::string description) {
    auto reply = makeReply(request);
    reply.envelope.error = MessageError{code, std::move(description)};
    if (auto* datasource = getBusDatasource())
        datasource->sendRequest(reply);
}

void replyWithErrorAndObject(const CDSAMessage& request, std::int32_t code, std::string description,
                             nlohmann::json object) {
    auto reply = makeReply(request);
    reply.envelope.error = MessageError{code, std::move(description)};
    reply.envelope.object = std::move(object);
    if (auto* datasource = getBusDatasource())
        datasource->sendRequest(reply);
}

bool isLimitReached(std::string_view text) { return text.find("limit_reached") != std::string_view::npos; }

}  // namespace kestrane::cdsa::domain
