#include "kestrane/audioagent/service/AgentMessage.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/SourceType.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

namespace kestrane::audioagent {

namespace bus = agents::bus;
namespace names = agents::bus::names;
using nlohmann::json;

namespace {

Error missing(std::string_view key) {
    return {ErrorCode::MissingMember, fmt::format("Required parameter={} is missing!", key)};
}

Error unconvertible(std::string_view key, std::string_view reason) {
    return {ErrorCode::InvalidValue, fmt::format("Can't parse JSON value with key={}, error={}", key, reason)};
}

const json* member(const json& value, std::string_view key) {
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// Reads the member with the JSON library's own conversion, turning its type errors into code 12.
template <class T, class Convert>
Result<T> readMember(const json& value, std::string_view key, Convert convert) {
    const json* found = member(value, key);
    if (found == nullptr)
        return missing(key);
    try {
        return convert(*found);
    } catch (const json::exception& error) {
        return unconvertible(key, error.what());
    }
}

// Integers keep their low 32 bits; floating values are truncated toward zero, and refused outside the
// 32-bit range (where the truncation has no value).
std::int32_t toInt32(const json& value) {
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (!(number >= std::numeric_limits<std::int32_t>::min() &&
              number <= std::numeric_limits<std::int32_t>::max())) {
            throw json::type_error::create(302, "number out of the 32-bit range", &value);
        }
        return static_cast<std::int32_t>(number);
    }
    if (value.is_number_unsigned())
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

Error describeParameterError(std::string_view parameter, const Error& error) {
    return {error.code,
            fmt::format("Error parsing Payload's `{}` parameter, details: {}", parameter, error.description)};
}

bus::MessageSource readSource(const json& payload, std::uint32_t sourceId) {
    bus::MessageSource source;
    source.sourceId = sourceId;
    source.sourceVersion = bus::SemanticVersion{0, 0, 0, bus::PreReleaseKind::None, 0};

    const json* uuid = member(payload, names::kSourceUuid);
    if (uuid == nullptr || !uuid->is_string()) {
        spdlog::trace("invalid format of `sourceUuid` parameter, expecting a string!");
    } else {
        source.sourceUuid = bus::Uuid::fromText(uuid->get_ref<const std::string&>());
    }

    const json* type = member(payload, names::kSourceType);
    if (type == nullptr || !type->is_string()) {
        spdlog::trace("Invalid format of `sourceType` parameter, expecting a string!");
    } else if (const auto known = bus::sourceTypeFromName(type->get_ref<const std::string&>())) {
        source.sourceType = *known;
    } else {
        spdlog::trace("Use of unregistered `sourceType`={}, should be one in `agents::bus::SourceType` enum!",
                      type->dump());
    }

    const json* version = member(payload, names::kSourceVersion);
    if (version == nullptr || !version->is_string()) {
        spdlog::trace("Invalid type of `sourceVersion` parameter, expecting a string!");
    } else if (const auto parsed = bus::SemanticVersion::parse(version->get_ref<const std::string&>())) {
        source.sourceVersion = *parsed;
    } else {
        spdlog::trace("Invalid format of `sourceVersion` parameter={}, should be in format '#.#.#'!", version->dump());
    }
    return source;
}

// The "error" member's code and description.
Result<std::pair<std::int32_t, std::string>> readError(const json& payload) {
    const json* error = member(payload, names::kError);
    if (error == nullptr)
        return describeParameterError(names::kError, {ErrorCode::MissingMember, "Key is not found!"});
    auto code = readRequiredInt(*error, "code");
    if (!code)
        return describeParameterError("error.code", code.error());
    auto description = readRequiredText(*error, "description");
    if (!description)
        return describeParameterError("error.description", description.error());
    return std::pair{code.value(), std::move(description.value())};
}

Result<AgentMessage> parseValidated(const bus::Message& message) {
    const json& payload = message.payload;
    if (payload.is_null())
        return Error{ErrorCode::MissingPayload, "Message's payload is missing"};

    AgentMessage parsed;
    auto id = readRequiredUuid(payload, names::kId);
    if (!id)
        return describeParameterError(names::kId, id.error());
    parsed.id = std::move(id.value());
    auto type = readRequiredText(payload, names::kType);
    if (!type)
        return describeParameterError(names::kType, type.error());
    parsed.type = std::move(type.value());
    parsed.source = readSource(payload, message.header.sourceId);

    if (const json* error = member(payload, names::kError); error != nullptr && !error->is_null()) {
        auto read = readError(payload);
        if (!read)
            return read.error();
        parsed.error = Error{read.value().first, std::move(read.value().second)};
    }
    if (const json* object = member(payload, names::kObject); object != nullptr && !object->is_null()) {
        parsed.object = *object;
    }
    parsed.header = message.header;
    parsed.rawData = message.rawData;
    return parsed;
}

}  // namespace

json AgentMessage::objectValue(std::string_view key, const json& fallback) const {
    if (!object)
        return fallback;
    const json* found = member(*object, key);
    return found == nullptr ? fallback : *found;
}

bus::Message AgentMessage::toMessage() const {
    bus::Message message{header, json::object(), {}};
    withType(message, type);
    withId(message, id);
    withSource(message, source);
    if (error)
        withError(message, *error);
    if (object)
        withObject(message, *object);
    return message;
}

Result<AgentMessage> parseAgentMessage(const bus::Message& message) {
    try {
        auto parsed = parseValidated(message);
        // A message without payload is answered, not logged.
        if (!parsed && parsed.error().code != static_cast<std::int32_t>(ErrorCode::MissingPayload))
            spdlog::error("The message's payload doesn't conform to the protocol, err={}", parsed.error().description);
        return parsed;
    } catch (...) {
        spdlog::error("Unknown error occured while parsing the message's payload!");
        return Error{ErrorCode::Unexpected, "Unknown error while parsing message's payload"};
    }
}

Result<std::string> readRequiredText(const json& value, std::string_view key) {
    return readMember<std::string>(value, key, [](const json& found) { return found.get<std::string>(); });
}

Result<std::int32_t> readRequiredInt(const json& value, std::string_view key) {
    return readMember<std::int32_t>(value, key, [](const json& found) {
        if (found.is_boolean())
            return static_cast<std::int32_t>(found.get<bool>());
        if (!found.is_number())
            throw json::type_error::create(302, std::string("type must be number, but is ") + found.type_name(),
                                           &found);
        return toInt32(found);
    });
}

Result<float> readRequiredFloat(const json& value, std::string_view key) {
    return readMember<float>(value, key, [](const json& found) { return found.get<float>(); });
}

Result<bool> readRequiredBool(const json& value, std::string_view key) {
    return readMember<bool>(value, key, [](const json& found) { return found.get<bool>(); });
}

Result<bus::MessageId> readRequiredUuid(const json& value, std::string_view key) {
    auto text = readRequiredText(value, key);
    if (!text)
        return text.error();
    auto id = bus::MessageId::fromText(text.value());
    if (id.isNil())
        return Error{ErrorCode::InvalidValue, fmt::format("The parameter `{}` has invalid UUID format", key)};
    return id;
}

namespace {
json& payloadObject(bus::Message& message) {
    if (!message.payload.is_object())
        message.payload = json::object();
    return message.payload;
}
}  // namespace

bus::Message& withChannel(bus::Message& message, bus::Channel channel) {
    message.header.channel = bus::toNumber(channel);
    return message;
}

bus::Message& withId(bus::Message& message, const bus::MessageId& id) {
    payloadObject(message)[names::kId] = id.text();
    return message;
}

bus::Message& withType(bus::Message& message, std::string_view type) {
    payloadObject(message)[names::kType] = type;
    return message;
}

bus::Message& withObject(bus::Message& message, json object) {
    payloadObject(message)[names::kObject] = std::move(object);
    return message;
}

bus::Message& withError(bus::Message& message, const Error& error) {
    json& target = payloadObject(message)[names::kError];
    if (!target.is_object())
        target = json::object();
    target["code"] = static_cast<std::uint32_t>(error.code);
    target["description"] = error.description;
    return message;
}

bus::Message& withSource(bus::Message& message, const bus::MessageSource& source) {
    message.header.sourceId = source.sourceId;
    json& payload = payloadObject(message);
    payload[names::kSourceId] = source.sourceId;
    payload[names::kSourceUuid] = source.sourceUuid.toString();
    payload[names::kSourceType] = bus::sourceTypeName(source.sourceType);
    payload[names::kSourceVersion] = source.sourceVersion.toString();
    return message;
}

bus::Message makeReplyMessage(const AgentMessage& request) {
    bus::Message reply{{bus::toNumber(bus::Channel::Responses), 0, request.header.version}, json::object(), {}};
    withId(reply, request.id);
    withType(reply, request.type);
    return reply;
}

}  // namespace kestrane::audioagent
