/*
 * Encodes and decodes the frames that subscribe to a prefix or report delivery progress. Both
 * kinds start with one byte for the kind, then the message count and the byte count as big-endian
 * 64-bit numbers; a subscription's prefix fills the rest of the frame. The encoders and
 * decodeDeliveryRequest() must agree on this layout, so a change to one needs the same change in
 * the other.
 */
#include "kestrane/bus/DeliveryRequest.hpp"

#include "BigEndian.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <fmt/format.h>

#include <iterator>

namespace kestrane::agents::bus {

namespace {
constexpr std::size_t kProgressOffset = 1;
// 1 + 2 * 8 = 17, which is also the smallest valid frame.
constexpr std::size_t kPrefixOffset = kProgressOffset + 2 * sizeof(std::uint64_t);

void appendBigEndian(std::uint64_t value, std::string& out) {
    std::uint8_t bytes[sizeof value];
    writeBigEndian(value, bytes);
    out.append(std::begin(bytes), std::end(bytes));
}

std::string encode(DeliveryRequest::Kind kind, DeliveryProgress progress) {
    std::string frame(1, static_cast<char>(kind));
    // Messages go before bytes, the order in which the decoder fills its progress.
    appendBigEndian(progress.messages, frame);
    appendBigEndian(progress.bytes, frame);
    return frame;
}
}  // namespace

std::string encodeSubscription(DeliveryProgress progress, std::span<const std::uint8_t> prefix) {
    std::string frame = encode(DeliveryRequest::Kind::subscription, progress);
    frame.append(prefix.begin(), prefix.end());
    return frame;
}

std::string encodeProgress(DeliveryProgress progress) { return encode(DeliveryRequest::Kind::progress, progress); }

DeliveryRequest decodeDeliveryRequest(std::span<const std::uint8_t> frame) {
    // Must come before the reads below, which take the first 17 bytes without checking again.
    if (frame.size() < kPrefixOffset) {
        throw MessageFormatError("delivery request size",
                                 fmt::format("Delivery request has {} bytes, expected {} at least", frame.size(),
                                             kPrefixOffset));
    }
    DeliveryRequest request;
    // The cast accepts any byte; an unknown kind matches no case below and reaches the final
    // throw.
    request.kind = static_cast<DeliveryRequest::Kind>(frame[0]);
    request.progress = {readBigEndian<std::uint64_t>(frame.data() + kProgressOffset),
                        readBigEndian<std::uint64_t>(frame.data() + kProgressOffset + sizeof(std::uint64_t))};
    // Empty for a frame of exactly 17 bytes, which is a valid subscription with an empty prefix.
    const auto prefix = frame.subspan(kPrefixOffset);
    switch (request.kind) {
    case DeliveryRequest::Kind::subscription:
        if (prefix.size() > kMaxDeliveryPrefixBytes) {
            throw MessageFormatError("delivery prefix size",
                                     fmt::format("Delivery subscription names a prefix of {} bytes, more than {}",
                                                 prefix.size(), kMaxDeliveryPrefixBytes));
        }
        request.prefix.assign(prefix.begin(), prefix.end());
        return request;
    case DeliveryRequest::Kind::progress:
        // Progress carries nothing after the counts, so even one extra byte is refused.
        if (!prefix.empty()) {
            throw MessageFormatError("delivery request size",
                                     fmt::format("Delivery progress has {} bytes, expected {}", frame.size(),
                                                 kPrefixOffset));
        }
        return request;
    }
    throw MessageFormatError("delivery request kind",
                             fmt::format("Delivery request of unknown kind {}", static_cast<int>(frame[0])));
}

}  // namespace kestrane::agents::bus
