#pragma once

#include "kestrane/bus/Channel.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <vector>

namespace kestrane::agents::bus {

inline constexpr std::uint32_t kProtocolVersion = 1;
// The broker's own header source id; the ids it assigns start above it.
inline constexpr std::uint32_t kBrokerSourceId = 1;

struct MessageHeader {
    std::uint32_t channel = toNumber(Channel::Undefined);
    std::uint32_t sourceId = 0;
    std::uint32_t version = kProtocolVersion;

    friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

using RawDataPart = std::vector<std::uint8_t>;

// One bus message: header, JSON envelope (null when absent) and the raw data parts declared by the
// envelope's "rawDataInfo", in order.
struct Message {
    MessageHeader header;
    nlohmann::json payload;
    std::vector<RawDataPart> rawData;

    friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace kestrane::agents::bus
