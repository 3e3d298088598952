#include "kestrane/broker/Recipients.hpp"

#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/HexString.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kestrane::agents::bus::zmq {

namespace {
// A backlog that grew beyond the first and shrank below the second: see giveBackMemoryAfter.
constexpr std::uint64_t kLargeBacklogBytes = kParticipantQueueBytes / 4;
constexpr std::uint64_t kSmallBacklogBytes = kParticipantQueueBytes / 16;

std::uint64_t takenSince(std::uint64_t start, std::uint64_t taken, std::uint64_t sent) {
    // A socket may take, after it met this hub, what an earlier connection had on its way to it.
    return sent - std::min(sent, taken >= start ? taken - start : 0);
}

std::string describePrefix(std::span<const std::uint8_t> prefix) {
    if (prefix.empty())
        return "every channel";
    for (std::uint32_t number = 0; number <= kLastChannel; ++number) {
        if (std::ranges::equal(prefix, channelPrefix(static_cast<Channel>(number))))
            return std::string(channelName(number));
    }
    return "prefix " + toHexString(prefix.data(), prefix.size());
}
}  // namespace

bool Recipients::Recipient::wants(std::span<const std::uint8_t> topic) const {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::vector<std::uint8_t>& prefix) {
        return topic.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), topic.begin());
    });
}

DeliveryProgress Recipients::Recipient::held() const {
    return {takenSince(start.messages, taken.messages, sent.messages),
            takenSince(start.bytes, taken.bytes, sent.bytes)};
}

void Recipients::handleRequest(const ::zmq::message_t& routingId, std::span<const std::uint8_t> bytes) {
    DeliveryRequest request = decodeDeliveryRequest(bytes);
    const std::string_view id(routingId.data<char>(), routingId.size());
    auto found = recipients_.find(id);
    if (found == recipients_.end()) {
        // Progress from a socket the hub does not know yet (it was there before this hub) waits for its
        // subscription, which follows its connection.
        if (request.kind != DeliveryRequest::Kind::subscription)
            return;
        found = recipients_.try_emplace(std::string(id)).first;
        found->second.start = request.progress;
        found->second.taken = request.progress;
    }
    Recipient& recipient = found->second;
    recipient.taken.messages = std::max(recipient.taken.messages, request.progress.messages);
    recipient.taken.bytes = std::max(recipient.taken.bytes, request.progress.bytes);
    if (recipient.held().bytes < kSmallBacklogBytes)
        giveBackMemoryAfter(recipient);
    if (request.kind != DeliveryRequest::Kind::subscription ||
        std::find(recipient.prefixes.begin(), recipient.prefixes.end(), request.prefix) != recipient.prefixes.end())
        return;
    if (recipient.prefixes.size() == kMaxPrefixesPerRecipient) {
        throw MessageFormatError("delivery prefix count",
                                 fmt::format("A receiving socket subscribes to more than {} prefixes",
                                             kMaxPrefixesPerRecipient));
    }
    recipient.prefixes.push_back(std::move(request.prefix));
}

void Recipients::deliver(::zmq::socket_t& router, std::vector<::zmq::message_t>& frames) {
    const std::span<const std::uint8_t> topic(frames.front().data<std::uint8_t>(), frames.front().size());
    std::uint64_t bytes = 0;
    for (const ::zmq::message_t& frame : frames)
        bytes += frame.size();
    for (auto& [routingId, recipient] : recipients_) {
        if (!recipient.wants(topic))
            continue;
        const DeliveryProgress held = recipient.held();
        recipient.largeBacklog = recipient.largeBacklog || held.bytes > kLargeBacklogBytes;
        if (held.messages >= static_cast<std::uint64_t>(kSocketQueueMessages)) {
            recipient.overMessages.add();
        } else if (held.bytes > 0 && held.bytes + bytes > kParticipantQueueBytes) {
            recipient.overBytes.add();
        } else {
            switch (send(router, routingId, frames)) {
            case Sent::yes:
                ++recipient.sent.messages;
                recipient.sent.bytes += bytes;
                break;
            case Sent::queueFull:
                recipient.overMessages.add();
                break;
            case Sent::socketGone:
                gone_.push_back(routingId);
                break;
            }
        }
    }
    forgetGone();
}

void Recipients::forgetGone() {
    for (const std::string& routingId : gone_) {
        const auto found = recipients_.find(routingId);
        report(routingId, found->second, true, Clock::now());
        // ZeroMQ let go of what waited for it when its connection went.
        giveBackMemoryAfter(found->second);
        recipients_.erase(found);
    }
    gone_.clear();
}

Recipients::Sent Recipients::send(::zmq::socket_t& router, const std::string& routingId,
                                  std::vector<::zmq::message_t>& frames) {
    try {
        if (!router.send(::zmq::buffer(routingId), ::zmq::send_flags::sndmore | ::zmq::send_flags::dontwait))
            return Sent::queueFull;
    } catch (const ::zmq::error_t& error) {
        if (error.num() == EHOSTUNREACH)
            return Sent::socketGone;
        throw;
    }
    // Once the routing id is taken, the message's other frames are too.
    for (std::size_t index = 0; index < frames.size(); ++index) {
        ::zmq::message_t frame;
        // Shares the bytes of a large frame instead of copying them.
        frame.copy(frames[index]);
        router.send(frame, index + 1 < frames.size() ? ::zmq::send_flags::sndmore | ::zmq::send_flags::dontwait
                                                     : ::zmq::send_flags::dontwait);
    }
    return Sent::yes;
}

void Recipients::giveBackMemoryAfter(Recipient& recipient) {
    if (!std::exchange(recipient.largeBacklog, false))
        return;
    malloc_trim(0);
}

void Recipients::reportDrops(::zmq::socket_t& router, Clock::time_point now) {
    if (now - lastReportScan_ < kReportScanPeriod)
        return;
    lastReportScan_ = now;
    std::vector<::zmq::message_t> probe(1);
    for (auto& [routingId, recipient] : recipients_) {
        report(routingId, recipient, false, now);
        if (now < probeUntil_ && recipient.held().messages > 0 &&
            send(router, routingId, probe) == Sent::socketGone)
            gone_.push_back(routingId);
    }
    forgetGone();
}

void Recipients::report(const std::string& routingId, Recipient& recipient, bool atOnce, Clock::time_point now) {
    static const std::string kMessagesLimit = fmt::format("{} messages", kSocketQueueMessages);
    static const std::string kBytesLimit = fmt::format("{} MiB", kParticipantQueueBytes >> 20);
    const auto line = [&](const std::string& limit) {
        return [&](std::size_t dropped) {
            std::string channels;
            for (const auto& prefix : recipient.prefixes)
                channels += (channels.empty() ? "" : ", ") + describePrefix(prefix);
            spdlog::error("The broker let {} bus messages go for a participant that does not read (its socket {} "
                          "for {}): more than {} were waiting for it",
                          dropped, toHexString(reinterpret_cast<const std::uint8_t*>(routingId.data()), routingId.size()),
                          channels, limit);
        };
    };
    const auto overMessages = line(kMessagesLimit);
    const auto overBytes = line(kBytesLimit);
    if (atOnce) {
        recipient.overMessages.reportNow(overMessages, now);
        recipient.overBytes.reportNow(overBytes, now);
    } else {
        recipient.overMessages.reportWhenDue(overMessages, now);
        recipient.overBytes.reportWhenDue(overBytes, now);
    }
}

}  // namespace kestrane::agents::bus::zmq
