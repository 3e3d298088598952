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
    // Logs the drops due; looks at most every kReportScanPeriod.
    void reportDrops(Clock::time_point now = Clock::now());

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

        bool wants(std::span<const std::uint8_t> topic) const;
        DeliveryProgress held() const;
    };

    enum class Sent { yes, queueFull, socketGone };
    static Sent send(::zmq::socket_t& router, const std::string& routingId,
                     std::vector<::zmq::message_t>& frames);
    static void report(const std::string& routingId, Recipient& recipient, bool atOnce, Clock::time_point now);

    static constexpr std::size_t kMaxPrefixesPerRecipient = 16;
    static constexpr Clock::duration kReportScanPeriod = std::chrono::milliseconds(100);

    std::map<std::string, Recipient, std::less<>> recipients_;
    std::vector<std::string> gone_;
    Clock::time_point lastReportScan_{};
};

}  // namespace kestrane::agents::bus::zmq
