#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrane::agents::bus {

// What a participant's receiving socket (a DEALER connected to the hub's ROUTER side) has taken since it
// was made: messages, and the bytes of all their frames. The hub holds for the socket what it sent and
// the socket has not taken yet.
struct DeliveryProgress {
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0;
};

// What a receiving socket tells the hub, one frame each, never a bus message:
//   subscription: 0x01, the progress (messages, then bytes, each big-endian 64-bit), the prefix of the first
//                 frames it takes (empty: every message);
//   progress:     0x02, the progress.
// The progress is counted from the socket's start, so a lost line is made good by the next one.
struct DeliveryRequest {
    enum class Kind : std::uint8_t { subscription = 1, progress = 2 };
    Kind kind = Kind::progress;
    DeliveryProgress progress;
    std::vector<std::uint8_t> prefix;
};

inline constexpr std::size_t kMaxDeliveryPrefixBytes = 256;

std::string encodeSubscription(DeliveryProgress progress, std::span<const std::uint8_t> prefix);
std::string encodeProgress(DeliveryProgress progress);
// Throws MessageFormatError for an unknown kind, a short frame or a prefix over kMaxDeliveryPrefixBytes.
DeliveryRequest decodeDeliveryRequest(std::span<const std::uint8_t> frame);

}  // namespace kestrane::agents::bus
