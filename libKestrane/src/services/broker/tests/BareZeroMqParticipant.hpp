#pragma once

// A participant made of nothing but ZeroMQ sockets, as the bus protocol describes one: a PUB socket connected
// where publishers connect, and a SUB socket per channel it hears, connected where subscribers connect and
// subscribed to the channel's 4-byte big-endian number. Frames: the header (channel, source id, protocol
// version 1, big-endian 32-bit each), then the JSON envelope.
#include <nlohmann/json.hpp>
#include <zmq_addon.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::bustest {

class BareZeroMqParticipant {
public:
    enum Channel : std::uint32_t { Init = 1, Events = 3, Commands = 4, Responses = 5 };

    // `publishers`: where PUB sockets connect (the hub's XSUB side); `subscribers`: where SUB sockets connect.
    BareZeroMqParticipant(const std::string& publishers, const std::string& subscribers,
                          std::initializer_list<Channel> channels)
        : publisher_(context_, ::zmq::socket_type::pub) {
        publisher_.set(::zmq::sockopt::linger, 0);
        publisher_.connect(publishers);
        for (const Channel channel : channels) {
            ::zmq::socket_t& subscriber = subscribers_.emplace_back(context_, ::zmq::socket_type::sub);
            subscriber.set(::zmq::sockopt::linger, 0);
            // ZeroMQ's default of 1,000 lets the rest of a burst go while the participant is busy elsewhere.
            subscriber.set(::zmq::sockopt::rcvhwm, 100'000);
            const auto prefix = bigEndian(channel);
            subscriber.set(::zmq::sockopt::subscribe, ::zmq::const_buffer(prefix.data(), prefix.size()));
            subscriber.connect(subscribers);
        }
    }

    // The handshake: InitComplete on Init under source id 0 until the broker's InitAck to it comes. The first
    // ones are lost while the subscriptions travel to the hub (ZeroMQ's slow joiner). Returns the source id
    // the broker assigned (102 and up), which every later header carries.
    std::optional<std::uint32_t> join(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            const std::string id = send(Init, {{"type", "InitComplete"}});
            const auto ack = heard(
                Init,
                [&](const nlohmann::json& envelope) {
                    return envelope.value("type", "") == "InitAck" && envelope.value("id", "") == id;
                },
                std::chrono::milliseconds(500));
            if (ack) {
                sourceId = ack->at("object").at("sourceId").get<std::uint32_t>();
                return sourceId;
            }
        }
        return std::nullopt;
    }

    // Publishes the envelope with a fresh id and this participant's identity; returns the id.
    std::string send(Channel channel, nlohmann::json envelope) {
        const std::string id = randomUuid();
        envelope["id"] = id;
        envelope["sourceUuid"] = uuid;
        envelope["sourceType"] = "DemoAgent";
        envelope["sourceVersion"] = "1.0.0";
        std::array<std::uint8_t, 12> header{};
        for (std::size_t word = 0; word < 3; ++word) {
            const auto bytes = bigEndian(std::array<std::uint32_t, 3>{channel, sourceId, 1}[word]);
            std::copy(bytes.begin(), bytes.end(), header.begin() + 4 * word);
        }
        publisher_.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        publisher_.send(::zmq::buffer(envelope.dump()), ::zmq::send_flags::none);
        return id;
    }

    // The envelope of the first message heard on `channel` that `wanted` takes, within `wait`; what comes
    // meanwhile on any channel is kept for later questions.
    std::optional<nlohmann::json> heard(Channel channel, const std::function<bool(const nlohmann::json&)>& wanted,
                                        std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            for (auto kept = heard_.begin(); kept != heard_.end(); ++kept) {
                if (kept->first == channel && wanted(kept->second)) {
                    nlohmann::json envelope = std::move(kept->second);
                    heard_.erase(kept);
                    return envelope;
                }
            }
            if (std::chrono::steady_clock::now() >= until)
                return std::nullopt;
            receive(std::chrono::milliseconds(100));
        }
    }

    // The reply on Responses to the request of that id, from a participant of that source type.
    std::optional<nlohmann::json> reply(const std::string& id, const std::string& from,
                                        std::chrono::milliseconds wait) {
        return heard(
            Responses,
            [&](const nlohmann::json& envelope) {
                return envelope.value("id", "") == id && envelope.value("sourceType", "") == from;
            },
            wait);
    }

    std::uint32_t sourceId = 0;
    const std::string uuid = randomUuid();

private:
    static std::array<std::uint8_t, 4> bigEndian(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    }
    // A version 4 UUID.
    static std::string randomUuid() {
        std::random_device random;
        std::string text;
        for (int index = 0; index < 16; ++index) {
            unsigned byte = random() & 0xff;
            if (index == 6)
                byte = 0x40 | (byte & 0x0f);
            if (index == 8)
                byte = 0x80 | (byte & 0x3f);
            if (index == 4 || index == 6 || index == 8 || index == 10)
                text += '-';
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 0x0f];
        }
        return text;
    }

    // Reads what waits on the SUB sockets, waiting up to `wait` for the first.
    void receive(std::chrono::milliseconds wait) {
        std::vector<::zmq::pollitem_t> items;
        for (::zmq::socket_t& subscriber : subscribers_)
            items.push_back({subscriber.handle(), 0, ZMQ_POLLIN, 0});
        if (::zmq::poll(items, wait) == 0)
            return;
        for (std::size_t index = 0; index < items.size(); ++index) {
            if ((items[index].revents & ZMQ_POLLIN) == 0)
                continue;
            std::vector<::zmq::message_t> frames;
            while (
                ::zmq::recv_multipart(subscribers_[index], std::back_inserter(frames), ::zmq::recv_flags::dontwait)) {
                const auto* header = frames.at(0).data<std::uint8_t>();
                const std::uint32_t channel = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
                                              std::uint32_t{header[2]} << 8 | header[3];
                heard_.emplace_back(channel, nlohmann::json::parse(frames.at(1).to_string_view()));
                frames.clear();
            }
        }
    }

    ::zmq::context_t context_;
    ::zmq::socket_t publisher_;
    std::vector<::zmq::socket_t> subscribers_;
    std::vector<std::pair<std::uint32_t, nlohmann::json>> heard_;
};

}  // namespace kestrane::bustest
