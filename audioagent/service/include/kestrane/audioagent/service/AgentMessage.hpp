#pragma once

#include "kestrane/audioagent/Error.hpp"
#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageId.hpp"
#include "kestrane/bus/MessageSource.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::audioagent {

// A bus message the agent handles, with its envelope validated and typed. Owns all its parts.
struct AgentMessage {
    agents::bus::MessageHeader header;
    std::string type;
    agents::bus::MessageId id;
    agents::bus::MessageSource source;
    std::optional<Error> error;
    std::optional<nlohmann::json> object;
    std::vector<agents::bus::RawDataPart> rawData;

    // The object's member under key when there is one, else the fallback (the member may itself be null).
    nlohmann::json objectValue(std::string_view key, const nlohmann::json& fallback) const;
    // Back to a bus message (raw data parts are not carried over).
    agents::bus::Message toMessage() const;
};

// Never throws: every failure is an Error (23 no payload, 22 missing, 12 wrong type, 1 unexpected).
Result<AgentMessage> parseAgentMessage(const agents::bus::Message& message);

// Required members of a JSON object: 22 when missing, 12 when of a kind that does not convert.
// Integers and floats also take booleans (0 or 1) and any JSON number (floating values truncated).
Result<std::string> readRequiredText(const nlohmann::json& value, std::string_view key);
Result<std::int32_t> readRequiredInt(const nlohmann::json& value, std::string_view key);
Result<float> readRequiredFloat(const nlohmann::json& value, std::string_view key);
Result<bool> readRequiredBool(const nlohmann::json& value, std::string_view key);
// The text reader, then 12 for text that is no valid UUID; the id keeps the text as written.
Result<agents::bus::MessageId> readRequiredUuid(const nlohmann::json& value, std::string_view key);

// Chainable writers of the envelope.
agents::bus::Message& withChannel(agents::bus::Message& message, agents::bus::Channel channel);
agents::bus::Message& withId(agents::bus::Message& message, const agents::bus::MessageId& id);
agents::bus::Message& withType(agents::bus::Message& message, std::string_view type);
agents::bus::Message& withObject(agents::bus::Message& message, nlohmann::json object);
agents::bus::Message& withError(agents::bus::Message& message, const Error& error);
agents::bus::Message& withSource(agents::bus::Message& message, const agents::bus::MessageSource& source);

// A reply on Responses with the request's id (its text as the sender wrote it), type and protocol
// version; no raw data.
agents::bus::Message makeReplyMessage(const AgentMessage& request);

}  // namespace kestrane::audioagent
