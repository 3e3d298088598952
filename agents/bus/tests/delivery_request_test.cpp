/*
 * Checks the binary requests by which a subscriber asks for messages or reports how far it has
 * come. Encoded frames go through decodeDeliveryRequest and must give back the same kind, counts
 * and prefix. Frames that are too short, too long or of an unknown kind must throw a
 * MessageFormatError whose text states the fault.
 */
#include "kestrane/bus/DeliveryRequest.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <gtest/gtest.h>

namespace kestrane::agents::bus {
namespace {

// Returns a view, not a copy, so the string has to outlive the span.
std::span<const std::uint8_t> bytesOf(const std::string& frame) {
    return {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()};
}

// Counts beyond 32 bits survive: a socket's progress grows for the life of a program.
TEST(DeliveryRequest, SubscriptionAndProgressKeepTheirCountsAndPrefix) {
    // Cut to 32 bits these would read 3 and 5, and as the two differ, swapped fields would show as
    // well.
    const DeliveryProgress progress{(std::uint64_t{1} << 40) + 3, (std::uint64_t{1} << 50) + 5};
    // Covers no prefix, a channel's four bytes and 256 bytes, the longest prefix accepted; the
    // test below has 257 refused.
    const std::vector<std::vector<std::uint8_t>> prefixes = {{}, {0, 0, 0, 4}, std::vector<std::uint8_t>(256, 9)};
    for (const auto& prefix : prefixes) {
        const std::string frame = encodeSubscription(progress, prefix);
        const DeliveryRequest request = decodeDeliveryRequest(bytesOf(frame));
        EXPECT_EQ(request.kind, DeliveryRequest::Kind::subscription);
        EXPECT_EQ(request.progress.messages, progress.messages);
        EXPECT_EQ(request.progress.bytes, progress.bytes);
        EXPECT_EQ(request.prefix, prefix);
    }
    // The temporary frame lives until the end of this statement, which covers the decoding;
    // afterwards only the kind and the counts are read.
    const DeliveryRequest request = decodeDeliveryRequest(bytesOf(encodeProgress(progress)));
    EXPECT_EQ(request.kind, DeliveryRequest::Kind::progress);
    EXPECT_EQ(request.progress.messages, progress.messages);
    EXPECT_EQ(request.progress.bytes, progress.bytes);
}

TEST(DeliveryRequest, AMalformedRequestIsRefusedNamingWhatIsWrong) {
    // The size is judged before the kind: 16 bytes of a valid progress frame are reported as too
    // short, while 17 zero bytes pass that check and fail on kind 0. A progress frame has exactly
    // 17 bytes, whereas a subscription may go on with its prefix.
    const struct {
        std::string frame;
        std::string error;
    } cases[] = {
        {"", "Delivery request has 0 bytes, expected 17 at least"},
        {encodeProgress({}).substr(0, 16), "Delivery request has 16 bytes, expected 17 at least"},
        {std::string(17, '\0'), "Delivery request of unknown kind 0"},
        {encodeProgress({}) + "x", "Delivery progress has 18 bytes, expected 17"},
        {encodeSubscription({}, std::vector<std::uint8_t>(257, 4)),
         "Delivery subscription names a prefix of 257 bytes, more than 256"},
    };
    for (const auto& row : cases) {
        try {
            decodeDeliveryRequest(bytesOf(row.frame));
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << row.error;
        } catch (const MessageFormatError& error) {
            EXPECT_EQ(error.what(), row.error);
        }
    }
}

}  // namespace
}  // namespace kestrane::agents::bus
