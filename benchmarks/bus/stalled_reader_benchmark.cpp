// What a participant that stops reading costs the program that runs the hub (the desktop program): the
// hub's memory once it holds all it may for one SUB socket that reads nothing, for messages of the sizes the
// programs send, and what is left of it once that socket has gone. A second SUB socket reads everything, so
// that each message is known to have passed the hub. The stalled socket lives in this process too, but keeps
// one message: the rest waits in the hub, as it would for a participant of another process. What is left once
// it has gone is what the hub did not give back to the system.
#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"

#include <benchmark/benchmark.h>
#include <zmq_addon.hpp>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bus = kestrane::agents::bus;

namespace {

// A reply on Responses: the header, an envelope and, for an asset's reply, one raw part of `rawBytes`.
struct Reply {
    Reply(std::size_t envelopeBytes, std::size_t rawBytes)
        : header(bus::encodeHeader({bus::toNumber(bus::Channel::Responses), 103, bus::kProtocolVersion})),
          envelope(nlohmann::json{{"type", "reply"}, {"object", std::string(envelopeBytes, 'x')}}.dump()),
          raw(rawBytes, 'r') {}
    void sendOn(::zmq::socket_t& socket) const {
        socket.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        socket.send(::zmq::buffer(envelope), raw.empty() ? ::zmq::send_flags::none : ::zmq::send_flags::sndmore);
        if (!raw.empty())
            socket.send(::zmq::buffer(raw), ::zmq::send_flags::none);
    }
    std::size_t bytes() const { return header.size() + envelope.size() + raw.size(); }

    std::array<std::uint8_t, bus::kHeaderFrameSize> header;
    std::string envelope;
    std::string raw;
};

// Arguments: the envelope's object in bytes, the raw part in bytes, and how many messages go out at once
// before the reader has them all: 1 as the agents send their replies and events (each on its own reaches the
// hub in a receive buffer of its own), 500 as a burst.
void BM_StalledReaderCost(benchmark::State& state) {
    const Reply reply(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    // More than the hub and the connection's buffers hold, so that the hub reaches its bound.
    constexpr int kMessages = 3 * bus::kHubQueueMessages;
    const int atOnce = static_cast<int>(state.range(2));
    for (auto _ : state) {
        const auto addresses = kestrane::bustest::BusAddresses::onFreePorts();
        bus::zmq::ProxyBroker hub(addresses.publish, addresses.subscribe);
        hub.start();
        ::zmq::socket_t publisher(bus::busContext(), ::zmq::socket_type::pub);
        publisher.set(::zmq::sockopt::linger, 0);
        publisher.set(::zmq::sockopt::sndhwm, bus::kSocketQueueMessages);
        publisher.connect(addresses.subscribe);
        auto stalled = std::make_unique<::zmq::socket_t>(
            kestrane::bustest::channelSubscriber(addresses.publish, bus::Channel::Responses, 1));
        ::zmq::socket_t reader =
            kestrane::bustest::channelSubscriber(addresses.publish, bus::Channel::Responses, bus::kSocketQueueMessages);
        std::vector<::zmq::message_t> frames;
        const auto readOne = [&] {
            frames.clear();
            return ::zmq::recv_multipart(reader, std::back_inserter(frames)).has_value();
        };
        // Subscriptions travel asynchronously: the stalled socket's is through once it has one message.
        const auto stalledHasOne = [&] {
            ::zmq::message_t frame;
            stalled->set(::zmq::sockopt::rcvtimeo, 0);
            bool got = false;
            while (stalled->recv(frame, ::zmq::recv_flags::dontwait))
                got = got || !frame.more();
            return got;
        };
        do {
            reply.sendOn(publisher);
            readOne();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (!stalledHasOne());
        while (reader.get(::zmq::sockopt::events) & ZMQ_POLLIN)
            readOne();
        malloc_trim(0);
        const double before = kestrane::bustest::residentMiB();
        for (int sent = 0; sent < kMessages; sent += atOnce) {
            for (int index = 0; index < atOnce; ++index)
                reply.sendOn(publisher);
            for (int index = 0; index < atOnce; ++index) {
                if (!readOne()) {
                    state.SkipWithError("the reading socket missed a message");
                    return;
                }
            }
        }
        const double held = kestrane::bustest::residentMiB() - before;
        stalled.reset();
        // ZeroMQ lets go of what waited for the socket once the hub's side of its connection closes, and the
        // hub gives the pages back a second later.
        std::this_thread::sleep_for(bus::zmq::BacklogMemory::kAfterClose + std::chrono::seconds(1));
        const double left = kestrane::bustest::residentMiB() - before;
        state.counters["message_bytes"] = static_cast<double>(reply.bytes());
        state.counters["held_MiB"] = held;
        state.counters["held_bytes_per_message"] = held * (1 << 20) / bus::kHubQueueMessages;
        state.counters["left_MiB"] = left;
        state.SetIterationTime(1);
    }
}
// A command or a short reply; a voice's parameters or a short listing; a listing of a catalogue; a sound's
// asset with its bytes.
BENCHMARK(BM_StalledReaderCost)
    ->ArgNames({"object", "raw", "at_once"})
    ->ArgsProduct({{300, 4'000}, {0}, {1, 500}})
    ->Args({60'000, 0, 500})
    ->Args({1'000, 60'000, 500})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
