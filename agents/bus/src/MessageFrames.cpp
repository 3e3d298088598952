#include "kestrane/bus/MessageFrames.hpp"

#include "BigEndian.hpp"
#include "EnvelopeIdentity.hpp"
#include "EnvelopeJson.hpp"
#include "kestrane/bus/BusNames.hpp"

#include <fmt/format.h>

namespace kestrane::agents::bus {

namespace {
MessageHeader decodeHeader(FrameBytes frame) {
    if (frame.size() != kHeaderFrameSize) {
        throw MessageFormatError(
            "header size", fmt::format("Bus message header has {} bytes, expected {}", frame.size(), kHeaderFrameSize));
    }
    MessageHeader header{readBigEndian<std::uint32_t>(frame.data()), readBigEndian<std::uint32_t>(frame.data() + 4),
                         readBigEndian<std::uint32_t>(frame.data() + 8)};
    if (header.channel > kLastChannel) {
        throw MessageFormatError("unknown channel",
                                 fmt::format("Bus message names unknown channel {}", header.channel));
    }
    return header;
}

nlohmann::json decodeEnvelope(FrameBytes frame) {
    std::optional<nlohmann::json> payload =
        readEnvelopeJson({reinterpret_cast<const char*>(frame.data()), frame.size()});
    if (!payload) {
        throw MessageFormatError("invalid JSON", "Bus message envelope is not valid JSON");
    }
    if (!payload->is_object() && !payload->is_null()) {
        throw MessageFormatError("envelope type", fmt::format("Bus message envelope is a JSON {}, expected an object",
                                                              payload->type_name()));
    }
    if (payload->is_object()) {
        const auto type = payload->find(names::kType);
        if (type != payload->end() && !type->is_string()) {
            throw MessageFormatError(
                "type member",
                fmt::format("Bus message member \"type\" is a JSON {}, expected a string", type->type_name()));
        }
    }
    return std::move(*payload);
}

bool isUnsignedEqual(const nlohmann::json& entry, std::string_view key, std::size_t expected) {
    const auto member = entry.find(key);
    return member != entry.end() && member->is_number_unsigned() && member->get<std::uint64_t>() == expected;
}
}  // namespace

std::array<std::uint8_t, kChannelPrefixSize> channelPrefix(Channel channel) {
    std::array<std::uint8_t, kChannelPrefixSize> prefix{};
    writeBigEndian(toNumber(channel), prefix.data());
    return prefix;
}

std::array<std::uint8_t, kHeaderFrameSize> encodeHeader(const MessageHeader& header) {
    std::array<std::uint8_t, kHeaderFrameSize> frame{};
    writeBigEndian(header.channel, frame.data());
    writeBigEndian(header.sourceId, frame.data() + 4);
    writeBigEndian(header.version, frame.data() + 8);
    return frame;
}

std::string encodeEnvelope(const nlohmann::json& payload) {
    std::string envelope;
    encodeEnvelopeInto(payload, envelope);
    return envelope;
}

void encodeEnvelopeInto(const nlohmann::json& payload, std::string& out) {
    out.clear();
    writeEnvelopeJson(payload, out);
    if (out.size() > kMaxEnvelopeBytes) {
        throw MessageFormatError("envelope too large",
                                 fmt::format("Bus message envelope of {} bytes not sent: more than the limit of {}",
                                             out.size(), kMaxEnvelopeBytes));
    }
}

void checkRawDataInfo(const nlohmann::json& payload, std::span<const FrameBytes> rawParts) {
    static const nlohmann::json kNoEntries = nlohmann::json::array();
    const nlohmann::json* entries = &kNoEntries;
    if (payload.is_object()) {
        const auto info = payload.find(names::kRawDataInfo);
        if (info != payload.end() && !info->is_null()) {
            if (!info->is_array()) {
                throw MessageFormatError(
                    "raw data", fmt::format("Bus message member \"rawDataInfo\" is a JSON {}, expected an array",
                                            info->type_name()));
            }
            entries = &*info;
        }
    }
    if (entries->size() != rawParts.size()) {
        throw MessageFormatError("raw data", fmt::format("Bus message declares {} raw data parts but carries {}",
                                                         entries->size(), rawParts.size()));
    }
    for (std::size_t index = 0; index < rawParts.size(); ++index) {
        const nlohmann::json& entry = (*entries)[index];
        if (!entry.is_object() || !isUnsignedEqual(entry, names::kRawDataIndex, index) ||
            !isUnsignedEqual(entry, names::kRawDataSize, rawParts[index].size())) {
            throw MessageFormatError(
                "raw data",
                fmt::format("Bus message raw data part {} ({} bytes) does not match its \"rawDataInfo\" entry {}",
                            index, rawParts[index].size(), entry.dump()));
        }
    }
}

std::vector<std::vector<std::uint8_t>> encodeFrames(const Message& message) {
    std::vector<FrameBytes> rawParts(message.rawData.begin(), message.rawData.end());
    checkRawDataInfo(message.payload, rawParts);
    std::vector<std::vector<std::uint8_t>> frames;
    frames.reserve(2 + message.rawData.size());
    const auto header = encodeHeader(message.header);
    frames.emplace_back(header.begin(), header.end());
    const std::string envelope = encodeEnvelope(message.payload);
    frames.emplace_back(envelope.begin(), envelope.end());
    frames.insert(frames.end(), message.rawData.begin(), message.rawData.end());
    return frames;
}

Message decodeFrames(std::span<const FrameBytes> frames) {
    if (frames.size() < 2) {
        throw MessageFormatError(
            "frame count", fmt::format("Bus message has {} frames, expected a header and an envelope", frames.size()));
    }
    Message message;
    message.header = decodeHeader(frames[0]);
    try {
        message.payload = decodeEnvelope(frames[1]);
    } catch (const MessageFormatError& error) {
        if (frames[1].size() <= kMaxEnvelopeBytes)
            throw;
        auto [type, id] = topLevelTypeAndId({reinterpret_cast<const char*>(frames[1].data()), frames[1].size()});
        if (type.empty() || id.empty())
            throw;
        throw OversizedEnvelope(error, message.header, std::move(type), std::move(id));
    }
    const auto rawParts = frames.subspan(2);
    checkRawDataInfo(message.payload, rawParts);
    message.rawData.reserve(rawParts.size());
    for (const FrameBytes part : rawParts) {
        message.rawData.emplace_back(part.begin(), part.end());
    }
    return message;
}

}  // namespace kestrane::agents::bus
