// The broker program's memory for a subscriber that stops reading: a held reply takes about its own size,
// also when the replies come one at a time, and what it held goes back to the system soon after that
// subscriber's connection closes, also when its queue never filled.
#include "BusTestSupport.hpp"
#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <zmq_addon.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>

namespace kestrane::bustest {
namespace stalled_subscriber_memory_test {

using namespace std::chrono_literals;

// Replies on Responses as the agents send them, one at a time, each once the reading subscriber has the last.
class RepliesOneAtATime {
public:
    RepliesOneAtATime(const BusAddresses& addresses, std::size_t objectBytes)
        : publisher_(bus::busContext(), ::zmq::socket_type::pub),
          reader_(channelSubscriber(addresses.publish, bus::Channel::Responses, bus::kSocketQueueMessages, 200ms)),
          header_(bus::encodeHeader({bus::toNumber(bus::Channel::Responses), 150, bus::kProtocolVersion})),
          envelope_(nlohmann::json{{"type", "reply"}, {"object", std::string(objectBytes, 'x')}}.dump()) {
        publisher_.set(::zmq::sockopt::linger, 0);
        publisher_.set(::zmq::sockopt::sndhwm, bus::kSocketQueueMessages);
        publisher_.connect(addresses.subscribe);
    }

    // Sends one and waits for it (or a reply sent earlier that was still on its way).
    bool passOne() {
        publisher_.send(::zmq::buffer(header_), ::zmq::send_flags::sndmore);
        publisher_.send(::zmq::buffer(envelope_), ::zmq::send_flags::none);
        std::vector<::zmq::message_t> frames;
        return ::zmq::recv_multipart(reader_, std::back_inserter(frames)).has_value();
    }

    // Sends until `subscriber` has one too: its subscription is through then.
    bool reach(::zmq::socket_t& subscriber) {
        return eventually([&] {
            passOne();
            std::vector<::zmq::message_t> frames;
            return ::zmq::recv_multipart(subscriber, std::back_inserter(frames)).has_value();
        }, 30s);
    }

private:
    ::zmq::socket_t publisher_;
    ::zmq::socket_t reader_;
    std::array<std::uint8_t, bus::kHeaderFrameSize> header_;
    std::string envelope_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
constexpr const char* kSanitizedAllocatorSkip =
    "AddressSanitizer's allocator keeps freed memory in its quarantine, whatever the broker gives back";

// The broker program, serving on ipc:// in `folder`: the system's socket buffers take a few messages only,
// the rest waits in the broker.
testing::ChildProcess brokerProgram(const BusAddresses& addresses, const std::filesystem::path& folder) {
    return testing::ChildProcess(
        {(buildTree() / "tools/broker/kestrane-broker").string(), "--pub", addresses.publish, "--sub", addresses.subscribe},
        folder / "broker.log");
}

// Twice what the broker holds for the socket, of 340 bytes each, as the agents send their replies.
TEST(BrokerProgramMemory, ASubscriberThatStoppedReadingCostsItAboutTheRepliesOwnSize) {
    if (kSanitizedAllocator)
        GTEST_SKIP() << kSanitizedAllocatorSkip;
    const ScratchFolder folder;
    const BusAddresses addresses = BusAddresses::inFolder(folder.path());
    testing::ChildProcess broker = brokerProgram(addresses, folder.path());
    auto stalled = std::make_unique<::zmq::socket_t>(channelSubscriber(addresses.publish, bus::Channel::Responses, 1, 0ms));
    RepliesOneAtATime replies(addresses, 300);
    ASSERT_TRUE(replies.reach(*stalled));

    const double before = residentMiB(broker.pid());
    const int sent = 2 * bus::kHubQueueMessages;
    for (int index = 0; index < sent; ++index)
        ASSERT_TRUE(replies.passOne()) << index;
    const double held = residentMiB(broker.pid()) - before;
    // ZeroMQ's receive buffer of 8 KiB each, had the broker kept them in it.
    EXPECT_LT(held, sent * 2e3 / (1 << 20)) << held << " MiB for " << sent << " replies of 340 bytes";
    EXPECT_EQ(broker.stop(SIGTERM, 10s), 0);
}

// Less than the broker holds for a stalled subscriber: its queue never fills, so nothing is let go.
TEST(BrokerProgramMemory, WhatItHeldForASubscriberThatStoppedReadingGoesBackOnceItsConnectionCloses) {
    if (kSanitizedAllocator)
        GTEST_SKIP() << kSanitizedAllocatorSkip;
    const ScratchFolder folder;
    const BusAddresses addresses = BusAddresses::inFolder(folder.path());
    testing::ChildProcess broker = brokerProgram(addresses, folder.path());
    auto stalled = std::make_unique<::zmq::socket_t>(channelSubscriber(addresses.publish, bus::Channel::Responses, 1, 0ms));
    RepliesOneAtATime replies(addresses, 60'000);
    ASSERT_TRUE(replies.reach(*stalled));

    const double before = residentMiB(broker.pid());
    constexpr int kHeld = 600;
    constexpr int kKeptLater = 100;
    static_assert(kHeld + kKeptLater + 100 < bus::kHubQueueMessages);
    for (int sent = 0; sent < kHeld; ++sent)
        ASSERT_TRUE(replies.passOne()) << sent;
    const double held = residentMiB(broker.pid()) - before;
    ASSERT_GT(held, kHeld * 60e3 / (1 << 20) / 2) << "the broker did not hold the messages";

    // A participant that joins and stops reading later keeps what came after, as the bus's other traffic
    // does: the allocator cannot give back the backlog's pages below it by itself.
    auto late = std::make_unique<::zmq::socket_t>(channelSubscriber(addresses.publish, bus::Channel::Responses, 1, 0ms));
    ASSERT_TRUE(replies.reach(*late));
    for (int sent = 0; sent < kKeptLater; ++sent)
        ASSERT_TRUE(replies.passOne()) << sent;
    const double beforeClose = residentMiB(broker.pid());

    stalled.reset();
    double givenBack = 0;
    const bool gone = eventually([&] {
        givenBack = beforeClose - residentMiB(broker.pid());
        return givenBack > held * 3 / 4;
    }, 20s);
    EXPECT_TRUE(gone) << givenBack << " of the " << held << " MiB held given back";
    EXPECT_EQ(broker.stop(SIGTERM, 10s), 0);
}

}  // namespace stalled_subscriber_memory_test
}  // namespace kestrane::bustest
