#pragma once

#include "kestrane/bus/DeliveryRequest.hpp"
#include "kestrane/bus/DropCount.hpp"

#include <zmq.hpp>

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kestrane::agents::bus::zmq {

// The participants' receiving sockets as the hub knows them, by the routing id its ROUTER side gave each,
// and what it holds for each: what it sent and the socket has not taken yet (DeliveryProgress). A message
// goes to every socket with a matching prefix that has room for it: less than kSocketQueueMessages
// messages and kParticipantQueueBytes bytes held, or nothing held at all. For the others it is let go and
// counted, and reportDrops() logs per socket and limit how many, at most once a second. Used on the hub's
// forwarding thread only.
class Recipients {
public:
    // A socket's subscription or progress (DeliveryRequest); a socket is known from its first
    // subscription. Throws MessageFormatError for a malformed request.
    void handleRequest(const ::zmq::message_t& routingId, std::span<const std::uint8_t> request);
    // Sends the message (its frames) through the ROUTER socket to every socket it is for; the frames share
    // their bytes with the copies sent.
    void deliver(::zmq::socket_t& router, std::vector<::zmq::message_t>& frames);
    using Clock = DropCount::Clock;
    // Logs the drops due and sends the probes due; looks at most every kReportScanPeriod.
    void reportDrops(::zmq::socket_t& router, Clock::time_point now = Clock::now());
    // Some connection of the ROUTER side went: for kProbePeriod, each socket the hub holds messages for is
    // sent a probe (one empty frame, which a DeliverySocket skips) at every scan, so that one that went is
    // forgotten even when the hub sends it nothing more. ZeroMQ tells of the disconnection a moment before
    // the ROUTER side lets go of the connection's routing id.
    void probeAfterDisconnection(Clock::time_point now = Clock::now()) { probeUntil_ = now + kProbePeriod; }

    std::size_t size() const { return recipients_.size(); }

private:
    struct Recipient {
        std::vector<std::vector<std::uint8_t>> prefixes;
        // The socket's progress when the hub met it, and the latest it told.
        DeliveryProgress start;
        DeliveryProgress taken;
        // Since the hub met it.
        DeliveryProgress sent;
        DropCount overMessages;
        DropCount overBytes;
        // Held more than kLargeBacklogBytes since the memory was last given back.
        bool largeBacklog = false;

        bool wants(std::span<const std::uint8_t> topic) const;
        DeliveryProgress held() const;
    };

    enum class Sent { yes, queueFull, socketGone };
    static Sent send(::zmq::socket_t& router, const std::string& routingId, std::vector<::zmq::message_t>& frames);
    static void report(const std::string& routingId, Recipient& recipient, bool atOnce, Clock::time_point now);

    // Once a socket's backlog goes, the allocator gives the pages that held it back to the system: it would
    // keep them otherwise, and a participant that stalled once would cost the desktop that memory for good.
    static void giveBackMemoryAfter(Recipient& recipient);

    static constexpr std::size_t kMaxPrefixesPerRecipient = 16;
    static constexpr Clock::duration kReportScanPeriod = std::chrono::milliseconds(100);
    static constexpr Clock::duration kProbePeriod = std::chrono::seconds(2);

    // Forgets the sockets in gone_, logging their drops and giving back what they held.
    void forgetGone();

    std::map<std::string, Recipient, std::less<>> recipients_;
    std::vector<std::string> gone_;
    Clock::time_point lastReportScan_{};
    Clock::time_point probeUntil_{};
};

}  // namespace kestrane::agents::bus::zmq
