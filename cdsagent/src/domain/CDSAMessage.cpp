#include "kestrane/cdsagent/domain/CDSAMessage.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/common/JsonUtils.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::domain {

namespace bus = agents::bus;
namespace names = bus::names;
namespace JsonUtils = common::JsonUtils;

std::atomic<std::uint32_t> currentSourceId{0};

const bus::SemanticVersion& agentSemanticVersion() {
    static const bus::SemanticVersion version{0, 7, 37, bus::PreReleaseKind::None, 0};
    return version;
}

const bus::Uuid& processUuid() {
    static const bus::Uuid uuid = bus::Uuid::generate();
    return uuid;
}

std::uint64_t CDSAMessage::addRawData(std::vector<std::uint8_t> bytes, std::uint32_t checksum) {
    const std::uint64_t index = envelope.rawDataInfo.size();
    envelope.rawDataInfo.push_back({index, bytes.size(), checksum});
    rawData.push_back(std::move(bytes));
    return index;
}

CDSAMessage makeMessage(bus::Channel channel, std::string type) {
    CDSAMessage message;
    message.channel = bus::toNumber(channel);
    message.envelope.type = std::move(type);
    message.envelope.id = bus::MessageId::generate();
    return message;
}

CDSAMessage makeReply(const CDSAMessage& request) {
    CDSAMessage reply;
    reply.channel = bus::toNumber(bus::Channel::Responses);
    reply.envelope.type = request.envelope.type;
    reply.envelope.id = request.envelope.id;
    return reply;
}

CDSAMessage makeErrorReply(const CDSAMessage& request, std::int32_t code, std::string description) {
    CDSAMessage reply;
    reply.channel = bus::toNumber(bus::Channel::Errors);
    reply.envelope.type = request.envelope.type;
    reply.envelope.id = request.envelope.id;
    reply.envelope.error = MessageError{code, std::move(description)};
    return reply;
}

namespace {

RawDataInfo parseRawDataInfo(const nlohmann::json& object) {
    return {JsonUtils::parseUInt(object, "index"), JsonUtils::parseUInt64(object, "size"),
            JsonUtils::parseUInt(object, "hash")};
}

nlohmann::json rawDataInfoToJson(const RawDataInfo& info) {
    return {{"index", info.index}, {"size", info.size}, {"hash", info.checksum}};
}

// Either form of the code: the signed value, or its 32-bit two's-complement pattern as written below.
MessageError parseMessageError(const nlohmann::json& object) {
    const nlohmann::json code = JsonUtils::parseJson(object, "code");
    MessageError error;
    error.code = code.is_number_float()
                     ? static_cast<std::int32_t>(code.get<double>())
                     : static_cast<std::int32_t>(static_cast<std::uint32_t>(code.get<std::int64_t>()));
    error.description = JsonUtils::parseOptionalString(object, "description");
    return error;
}

nlohmann::json messageErrorToJson(const MessageError& error) {
    nlohmann::json object{{"code", static_cast<std::uint32_t>(error.code)}};
    if (error.description)
        object["description"] = *error.description;
    return object;
}

}  // namespace

MessageEnvelope parseMessageEnvelope(const nlohmann::json& payload) {
    if (payload.is_object() && payload.contains(names::kSourceId)) {
        spdlog::warn("There's deprecated field {} in message payload", names::kSourceId);
    }
    MessageEnvelope envelope;
    envelope.type = JsonUtils::parseString(payload, std::string(names::kType));
    envelope.id = JsonUtils::parseMessageId(payload, std::string(names::kId));
    envelope.sourceType = JsonUtils::parseString(payload, std::string(names::kSourceType));
    envelope.sourceVersion = JsonUtils::parseSemver(payload, std::string(names::kSourceVersion));
    if (payload.contains(names::kSourceUuid)) {
        envelope.sourceUuid = JsonUtils::parseUuid(payload, std::string(names::kSourceUuid));
    } else {
        spdlog::warn("Message with sourceType = {} does not contain field {}", envelope.sourceType, names::kSourceUuid);
    }
    if (const auto info = payload.find(names::kRawDataInfo); info != payload.end() && !info->is_null()) {
        if (!info->is_array())
            throw common::InvalidFormatException("field 'rawDataInfo' is not an array");
        for (const auto& entry : *info)
            envelope.rawDataInfo.push_back(parseRawDataInfo(entry));
    }
    if (const auto error = payload.find(names::kError); error != payload.end() && !error->is_null()) {
        envelope.error = parseMessageError(*error);
    }
    if (const auto object = payload.find(names::kObject); object != payload.end() && !object->is_null()) {
        envelope.object = *object;
    }
    return envelope;
}

nlohmann::json writeMessageEnvelope(const MessageEnvelope& envelope) {
    nlohmann::json payload{{names::kType, envelope.type},
                           {names::kId, envelope.id.text()},
                           {names::kSourceType, envelope.sourceType},
                           {names::kSourceVersion, envelope.sourceVersion.toString()},
                           {names::kSourceId, currentSourceId.load()},
                           {names::kSourceUuid, envelope.sourceUuid.toString()},
                           {names::kRawDataInfo, nullptr}};
    if (!envelope.rawDataInfo.empty()) {
        auto& info = payload[names::kRawDataInfo] = nlohmann::json::array();
        for (const auto& entry : envelope.rawDataInfo)
            info.push_back(rawDataInfoToJson(entry));
    }
    if (envelope.error)
        payload[names::kError] = messageErrorToJson(*envelope.error);
    if (envelope.object)
        payload[names::kObject] = *envelope.object;
    return payload;
}

CDSAMessage fromBusMessage(bus::Message message) {
    CDSAMessage record;
    record.channel = message.header.channel;
    record.sourceId = message.header.sourceId;
    record.protocolVersion = message.header.version;
    record.envelope = parseMessageEnvelope(message.payload);
    record.rawData = std::move(message.rawData);
    return record;
}

bus::Message toBusMessage(const CDSAMessage& message) {
    return bus::Message{{message.channel, message.sourceId, message.protocolVersion},
                        writeMessageEnvelope(message.envelope),
                        message.rawData};
}

}  // namespace kestrane::cdsa::domain
