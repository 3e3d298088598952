#pragma once

#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageId.hpp"
#include "kestrane/bus/SemanticVersion.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/json/Json.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::cdsa::domain {

// The agent's own identity, stamped on every message it builds.
inline constexpr std::string_view kAgentSourceType = "CDSAgent";
const agents::bus::SemanticVersion& agentSemanticVersion();
// A random UUID made once per process start.
const agents::bus::Uuid& processUuid();

// The bus source id the broker assigned to the agent; 0 until the handshake.
extern std::atomic<std::uint32_t> currentSourceId;

struct RawDataInfo {
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint32_t checksum = 0;

    friend bool operator==(const RawDataInfo&, const RawDataInfo&) = default;
};

struct MessageError {
    std::int32_t code = 0;
    std::optional<std::string> description;

    friend bool operator==(const MessageError&, const MessageError&) = default;
};

struct MessageEnvelope {
    std::string type;
    // A reply writes the request's id back as the request spelled it.
    agents::bus::MessageId id;
    std::string sourceType{kAgentSourceType};
    agents::bus::SemanticVersion sourceVersion = agentSemanticVersion();
    agents::bus::Uuid sourceUuid = processUuid();
    std::vector<RawDataInfo> rawDataInfo;
    std::optional<MessageError> error;
    // A JSON null counts as absent.
    std::optional<nlohmann::json> object;
};

// One bus message inside the content agent: the header, the unpacked envelope and the raw data parts.
// A new record carries the agent's identity and the current source id.
struct CDSAMessage {
    std::uint32_t channel = agents::bus::toNumber(agents::bus::Channel::Undefined);
    std::uint32_t sourceId = currentSourceId.load();
    std::uint32_t protocolVersion = agents::bus::kProtocolVersion;
    MessageEnvelope envelope;
    std::vector<std::vector<std::uint8_t>> rawData;

    // Appends the part and its declaration {index, size, checksum}; returns the index. Callers pass
    // the CRC-32 of the bytes.
    std::uint64_t addRawData(std::vector<std::uint8_t> bytes, std::uint32_t checksum);
};

// A new record with that channel and type and a fresh random id.
CDSAMessage makeMessage(agents::bus::Channel channel, std::string type);
// Responses, with the request's type and id.
CDSAMessage makeReply(const CDSAMessage& request);
// Errors, with the request's type and id and the error {code, description}.
CDSAMessage makeErrorReply(const CDSAMessage& request, std::int32_t code, std::string description);

// The envelope of a payload; throws InvalidFormatException for a missing or malformed field.
MessageEnvelope parseMessageEnvelope(const nlohmann::json& payload);
nlohmann::json writeMessageEnvelope(const MessageEnvelope& envelope);

CDSAMessage fromBusMessage(agents::bus::Message message);
agents::bus::Message toBusMessage(const CDSAMessage& message);

}  // namespace kestrane::cdsa::domain
