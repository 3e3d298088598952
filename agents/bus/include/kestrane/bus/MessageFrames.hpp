#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/json/BoundedJson.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The wire form of a bus message: a 12-byte header frame (channel, source id, protocol version, each
// big-endian u32), one compact JSON frame, then one frame per "rawDataInfo" entry.
namespace kestrane::agents::bus {

inline constexpr std::size_t kHeaderFrameSize = 12;
inline constexpr std::size_t kChannelPrefixSize = 4;
// Deepest nesting of arrays and objects an envelope may have, the envelope object itself counting
// as one. Everything that copies or prints a JSON value recurses once per level, so one deep message
// would otherwise overflow the stack of whoever receives it. The same bound holds for all JSON from outside.
inline constexpr std::size_t kMaxEnvelopeDepth = kestrane::json::kMaxNestingDepth;
// An envelope describes a message; bulk data (sounds, voice descriptions) travels in the raw data
// parts, which these limits leave alone. The largest envelopes the participants exchange, content
// lists and the broker's list of participants, stay well below them. Checked before parsing: a parsed
// value takes some hundred bytes per element, so one big envelope would cost every receiver hundreds
// of megabytes and seconds of parsing.
inline constexpr std::size_t kMaxEnvelopeBytes = 4 * 1024 * 1024;
// Values of arrays and objects, nested ones included.
inline constexpr std::size_t kMaxEnvelopeElements = 100'000;

using FrameBytes = std::span<const std::uint8_t>;

// A frame sequence that is no valid bus message. cause() names what is wrong in a few fixed words,
// without the details of the message at hand, so that error reports can be grouped by it; it must
// outlive the error (a literal).
class MessageFormatError : public std::runtime_error {
public:
    MessageFormatError(std::string_view cause, const std::string& what) : std::runtime_error(what), cause_(cause) {}
    std::string_view cause() const { return cause_; }

private:
    std::string_view cause_;
};

// An envelope beyond kMaxEnvelopeBytes whose header and top-level "type" and "id" texts could still be read,
// so that its receiver can answer the request instead of leaving its sender waiting.
class OversizedEnvelope : public MessageFormatError {
public:
    OversizedEnvelope(const MessageFormatError& error, MessageHeader header, std::string type, std::string id)
        : MessageFormatError(error), header(header), type(std::move(type)), id(std::move(id)) {}

    MessageHeader header;
    std::string type;
    std::string id;
};

std::array<std::uint8_t, kChannelPrefixSize> channelPrefix(Channel channel);
std::array<std::uint8_t, kHeaderFrameSize> encodeHeader(const MessageHeader& header);
// Both throw MessageFormatError for a text beyond kMaxEnvelopeBytes: receivers would refuse it.
std::string encodeEnvelope(const nlohmann::json& payload);
// The same text written over `out`, whose capacity is kept, so a sender can reuse one buffer.
void encodeEnvelopeInto(const nlohmann::json& payload, std::string& out);

// Throws MessageFormatError when the envelope's "rawDataInfo" does not declare exactly these parts.
void checkRawDataInfo(const nlohmann::json& payload, std::span<const FrameBytes> rawParts);

// All frames of a message, after the same checks the receiver makes.
std::vector<std::vector<std::uint8_t>> encodeFrames(const Message& message);

// Throws MessageFormatError for a short or long header, an unknown channel, a missing or invalid
// JSON frame, an envelope beyond kMaxEnvelopeBytes, kMaxEnvelopeElements or kMaxEnvelopeDepth, an
// envelope that is no object, a "type" that is no text, or raw parts that do not match "rawDataInfo";
// OversizedEnvelope for an envelope beyond kMaxEnvelopeBytes whose "type" and "id" are texts at its top.
Message decodeFrames(std::span<const FrameBytes> frames);

}  // namespace kestrane::agents::bus
