// The bus against bare ZeroMQ through the same kind of hub: request/reply round trips and one-way
// message rate, each pair measured in the same run so their ratio is a fair comparison. The hub is a
// bare proxy, or the broker, whose own participant also reads what goes on Commands (and every other
// channel it subscribes to), as on the real bus.
//
// Each runs on TCP and on ipc:// endpoints in a folder, as the desktop program's bus does. The hub itself is
// also measured against ZeroMQ's own proxy (XSUB/XPUB), which the same bare pair talks through.
//
// The reactor pair talks on Commands/Responses/Events; the raw pair on Stats and Content, which no
// reactor subscribes to, so both share one proxy without seeing each other's traffic. A reactor also
// hears every message it publishes (each participant subscribes to whole channels); the one-way
// measurement therefore also times a bare publisher that hears itself on Describe, the like-for-like
// baseline for that part of the bus's cost.
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/bus/WorkerThread.hpp"

#include "SampleMedian.hpp"

#include <benchmark/benchmark.h>
#include <zmq_addon.hpp>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bus = kestrane::agents::bus;
using Clock = std::chrono::steady_clock;

namespace {

nlohmann::json envelope(std::string_view type) {
    return {{"type", type},
            {"id", bus::Uuid::generate().toString()},
            {"object", {{"id", "sound-4711"}, {"volume", 0.8}}},
            {"sourceUuid", bus::Uuid::generate().toString()},
            {"sourceType", "UI"},
            {"sourceVersion", "1.0.0"}};
}

// Blocks like the raw client's receive does: a thread that spins gives way to every other runnable
// thread on a busy machine and notices the reply late.
void waitUntil(const std::atomic<std::uint64_t>& counter, std::uint64_t target) {
    for (auto seen = counter.load(std::memory_order_acquire); seen < target;
         seen = counter.load(std::memory_order_acquire)) {
        counter.wait(seen, std::memory_order_acquire);
    }
}

// Messages that reached the far end of a one-way stream, and when the latest did.
struct Arrivals {
    void record() {
        lastNanoseconds.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
    std::atomic<std::uint64_t> count{0};
    std::atomic<Clock::rep> lastNanoseconds{0};
};

// Two reactors as two participants: the echo answers every "ping" on Responses.
class ReactorPair {
public:
    ReactorPair(const std::string& publish, const std::string& subscribe)
        : client_(bus::ReactorConfig{[this](bus::Message message) { onClientMessage(message); }, nullptr, publish,
                                     subscribe, std::chrono::milliseconds(10)}),
          echo_(bus::ReactorConfig{[this](bus::Message message) { onEchoMessage(std::move(message)); }, nullptr,
                                   publish, subscribe, std::chrono::milliseconds(10)}),
          clientThread_([this] { client_.run(); }, [this] { client_.stop(); }),
          echoThread_([this] { echo_.run(); }, [this] { echo_.stop(); }) {
        clientThread_.start();
        echoThread_.start();
    }
    ~ReactorPair() {
        clientThread_.stop();
        echoThread_.stop();
    }

    void request() { client_.send(bus::Message{{bus::toNumber(bus::Channel::Commands), 5, 1}, ping_, {}}); }
    void publishEvent() { client_.send(bus::Message{{bus::toNumber(bus::Channel::Events), 5, 1}, event_, {}}); }

    std::atomic<std::uint64_t> replies{0};
    Arrivals eventsAtEcho;

private:
    void onClientMessage(const bus::Message& message) {
        if (message.header.channel == bus::toNumber(bus::Channel::Responses)) {
            replies.fetch_add(1, std::memory_order_release);
            replies.notify_all();
        }
    }
    void onEchoMessage(bus::Message message) {
        if (message.header.channel == bus::toNumber(bus::Channel::Events)) {
            eventsAtEcho.record();
        } else if (message.header.channel == bus::toNumber(bus::Channel::Commands)) {
            message.header.channel = bus::toNumber(bus::Channel::Responses);
            echo_.send(std::move(message));
        }
    }

    const nlohmann::json ping_ = envelope("ping");
    const nlohmann::json event_ = envelope("soundStateChanged");
    bus::Reactor client_;
    bus::Reactor echo_;
    bus::WorkerThread clientThread_;
    bus::WorkerThread echoThread_;
};

// Bare sockets in the bus's context, lingering for nothing: pending messages are worthless at exit.
::zmq::socket_t barePublisher(const std::string& address) {
    ::zmq::socket_t socket(bus::busContext(), ::zmq::socket_type::pub);
    socket.set(::zmq::sockopt::linger, 0);
    socket.connect(address);
    return socket;
}

// A receive times out after `timeoutMs` (-1: never), so a reading thread can notice it should stop.
::zmq::socket_t bareSubscriber(const std::string& address, std::initializer_list<bus::Channel> channels,
                               int timeoutMs) {
    ::zmq::socket_t socket(bus::busContext(), ::zmq::socket_type::sub);
    socket.set(::zmq::sockopt::linger, 0);
    socket.set(::zmq::sockopt::rcvtimeo, timeoutMs);
    for (const bus::Channel channel : channels) {
        const auto prefix = bus::channelPrefix(channel);
        socket.set(::zmq::sockopt::subscribe, ::zmq::const_buffer(prefix.data(), prefix.size()));
    }
    socket.connect(address);
    return socket;
}

// A message encoded once, sent as often as asked.
struct PreEncodedMessage {
    PreEncodedMessage(bus::Channel channel, std::string_view type)
        : header(bus::encodeHeader({bus::toNumber(channel), 5, 1})), body(envelope(type).dump()) {}
    void sendOn(::zmq::socket_t& socket) const {
        socket.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        socket.send(::zmq::buffer(body), ::zmq::send_flags::none);
    }
    std::array<std::uint8_t, bus::kHeaderFrameSize> header;
    std::string body;
};

// The same exchange with bare cppzmq sockets and pre-encoded frames. The echo also counts what
// arrives on Describe (see RawSelfListeningPublisher).
class RawPair {
public:
    RawPair(const std::string& publish, const std::string& subscribe)
        : clientPub_(barePublisher(subscribe)),
          clientSub_(bareSubscriber(publish, {bus::Channel::Content}, -1)),
          echoPub_(barePublisher(subscribe)),
          echoSub_(bareSubscriber(publish, {bus::Channel::Stats, bus::Channel::Describe}, 50)),
          echoThread_([this] { echoLoop(); }) {}
    ~RawPair() {
        stopping_ = true;
        echoThread_.join();
    }

    // Sends one request and waits for its answer.
    void roundTrip() {
        ping_.sendOn(clientPub_);
        std::vector<::zmq::message_t> frames;
        (void)::zmq::recv_multipart(clientSub_, std::back_inserter(frames));
    }
    void publishEvent() { ping_.sendOn(clientPub_); }
    bool tryReceiveAnswer() {
        std::vector<::zmq::message_t> frames;
        return ::zmq::recv_multipart(clientSub_, std::back_inserter(frames), ::zmq::recv_flags::dontwait).has_value();
    }

    Arrivals eventsAtEcho;
    std::atomic<bool> echoing{true};

private:
    void echoLoop() {
        const auto content = bus::channelPrefix(bus::Channel::Content);
        while (!stopping_) {
            std::vector<::zmq::message_t> frames;
            if (!::zmq::recv_multipart(echoSub_, std::back_inserter(frames)))
                continue;
            eventsAtEcho.record();
            if (!echoing)
                continue;
            std::copy(content.begin(), content.end(), frames[0].data<std::uint8_t>());
            ::zmq::send_multipart(echoPub_, frames);
        }
    }

    const PreEncodedMessage ping_{bus::Channel::Stats, "ping"};
    ::zmq::socket_t clientPub_;
    ::zmq::socket_t clientSub_;
    ::zmq::socket_t echoPub_;
    ::zmq::socket_t echoSub_;
    std::atomic<bool> stopping_{false};
    std::thread echoThread_;
};

// A bare publisher that, like a reactor, also subscribes to the channel it publishes on and reads
// every message back on a thread of its own: bare ZeroMQ doing the reactor's deliveries.
class RawSelfListeningPublisher {
public:
    RawSelfListeningPublisher(const std::string& publish, const std::string& subscribe)
        : publisher_(barePublisher(subscribe)),
          subscriber_(bareSubscriber(publish, {bus::Channel::Describe}, 50)),
          readerThread_([this] { readOwnMessages(); }) {}
    ~RawSelfListeningPublisher() {
        stopping_ = true;
        readerThread_.join();
    }

    void publishEvent() { event_.sendOn(publisher_); }

    std::atomic<std::uint64_t> heardBack{0};

private:
    void readOwnMessages() {
        while (!stopping_) {
            std::vector<::zmq::message_t> frames;
            if (::zmq::recv_multipart(subscriber_, std::back_inserter(frames)))
                heardBack.fetch_add(1, std::memory_order_relaxed);
        }
    }

    const PreEncodedMessage event_{bus::Channel::Describe, "soundStateChanged"};
    ::zmq::socket_t publisher_;
    ::zmq::socket_t subscriber_;
    std::atomic<bool> stopping_{false};
    std::thread readerThread_;
};

enum class Hub { proxy, broker };
enum class Transport { tcp, ipc };

// A folder of the run's own for ipc:// endpoints, removed with what is left in it.
class EndpointFolder {
public:
    EndpointFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "kestrane-bus-benchmark-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a folder for the bus's endpoints");
        path_ = name;
    }
    ~EndpointFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    EndpointFolder(const EndpointFolder&) = delete;
    EndpointFolder& operator=(const EndpointFolder&) = delete;

    kestrane::bustest::BusAddresses addresses(Transport transport) const {
        return transport == Transport::ipc ? kestrane::bustest::BusAddresses::inFolder(path_)
                                           : kestrane::bustest::BusAddresses::onFreePorts();
    }

private:
    std::filesystem::path path_;
};

// Waits until the bare pair's answers come through (subscriptions travel asynchronously), then drops the
// answers of the warm-up.
void warmUp(RawPair& raw) {
    while (!raw.tryReceiveAnswer()) {
        raw.publishEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (raw.tryReceiveAnswer()) {}
}

struct BusUnderTest {
    explicit BusUnderTest(Hub hub = Hub::proxy, Transport transport = Transport::tcp)
        : addresses(folder.addresses(transport)) {
        if (hub == Hub::broker) {
            broker = std::make_unique<kestrane::bustest::BrokerThread>(addresses);
        } else {
            proxy = std::make_unique<bus::zmq::ProxyBroker>(addresses.publish, addresses.subscribe);
            proxy->start();
        }
        reactors = std::make_unique<ReactorPair>(addresses.publish, addresses.subscribe);
        raw = std::make_unique<RawPair>(addresses.publish, addresses.subscribe);
        rawSelfListening = std::make_unique<RawSelfListeningPublisher>(addresses.publish, addresses.subscribe);
        // Subscriptions travel asynchronously: wait until both pairs answer.
        while (reactors->replies.load() == 0) {
            reactors->request();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (rawSelfListening->heardBack.load() == 0) {
            rawSelfListening->publishEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        warmUp(*raw);
    }
    EndpointFolder folder;
    kestrane::bustest::BusAddresses addresses;
    std::unique_ptr<bus::zmq::ProxyBroker> proxy;
    std::unique_ptr<kestrane::bustest::BrokerThread> broker;
    std::unique_ptr<ReactorPair> reactors;
    std::unique_ptr<RawPair> raw;
    std::unique_ptr<RawSelfListeningPublisher> rawSelfListening;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using kestrane::benchmarks::median;

void BM_RequestReplyRoundTrip(benchmark::State& state) {
    BusUnderTest bus(static_cast<Hub>(state.range(0)), static_cast<Transport>(state.range(1)));
    std::vector<double> reactorSeconds;
    std::vector<double> rawSeconds;
    std::uint64_t expected = bus.reactors->replies.load();
    for (auto _ : state) {
        auto start = Clock::now();
        bus.reactors->request();
        waitUntil(bus.reactors->replies, ++expected);
        reactorSeconds.push_back(secondsSince(start));
        start = Clock::now();
        bus.raw->roundTrip();
        rawSeconds.push_back(secondsSince(start));
        state.SetIterationTime(reactorSeconds.back());
    }
    kestrane::benchmarks::reportAgainstPeer(state, "reactor", std::move(reactorSeconds), "raw", std::move(rawSeconds));
}
BENCHMARK(BM_RequestReplyRoundTrip)
    ->ArgNames({"broker", "ipc"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

struct OneWayResult {
    double messagesPerSecond = 0;
    std::uint64_t lost = 0;
};

// Publishes kMessages with at most kWindow unarrived; a publisher drops what a full high-water mark
// refuses, so the stream ends when everything arrived or nothing more came for a while.
template <typename Publish>
OneWayResult measureOneWay(Publish publish, Arrivals& arrivals) {
    constexpr std::uint64_t kMessages = 20000;
    constexpr std::uint64_t kWindow = 200;
    constexpr auto kQuiet = std::chrono::milliseconds(200);
    const std::uint64_t base = arrivals.count.load();
    const auto start = Clock::now();
    // Messages a full high-water mark dropped never arrive: the window would wait for them before
    // every later message, so the first such wait ends the stream.
    bool stalled = false;
    for (std::uint64_t sent = 0; sent < kMessages && !stalled; ++sent) {
        const auto waitStart = Clock::now();
        while (sent > kWindow && arrivals.count.load(std::memory_order_acquire) - base < sent - kWindow) {
            if (Clock::now() - waitStart >= kQuiet) {
                stalled = true;
                break;
            }
            std::this_thread::yield();
        }
        if (!stalled)
            publish();
    }
    std::uint64_t seen = arrivals.count.load();
    auto lastProgress = Clock::now();
    while (seen - base < kMessages && Clock::now() - lastProgress < kQuiet) {
        std::this_thread::yield();
        if (const auto now = arrivals.count.load(); now != seen) {
            seen = now;
            lastProgress = Clock::now();
        }
    }
    const auto end = Clock::time_point(Clock::duration(arrivals.lastNanoseconds.load()));
    const std::uint64_t arrived = seen - base;
    return {static_cast<double>(arrived) / std::chrono::duration<double>(end - start).count(), kMessages - arrived};
}

void BM_OneWayMessagesPerSecond(benchmark::State& state) {
    BusUnderTest bus(Hub::proxy, static_cast<Transport>(state.range(0)));
    bus.raw->echoing = false;
    std::vector<double> reactorRates;
    std::vector<double> rawRates;
    std::uint64_t reactorLost = 0;
    std::vector<double> rawSelfListeningRates;
    std::uint64_t rawLost = 0;
    for (auto _ : state) {
        const OneWayResult reactor = measureOneWay([&] { bus.reactors->publishEvent(); }, bus.reactors->eventsAtEcho);
        const OneWayResult raw = measureOneWay([&] { bus.raw->publishEvent(); }, bus.raw->eventsAtEcho);
        const OneWayResult rawSelfListening =
            measureOneWay([&] { bus.rawSelfListening->publishEvent(); }, bus.raw->eventsAtEcho);
        reactorRates.push_back(reactor.messagesPerSecond);
        rawRates.push_back(raw.messagesPerSecond);
        rawSelfListeningRates.push_back(rawSelfListening.messagesPerSecond);
        reactorLost += reactor.lost;
        rawLost += raw.lost;
        state.SetIterationTime(1.0 / reactor.messagesPerSecond);
    }
    const double reactor = median(std::move(reactorRates));
    const double raw = median(std::move(rawRates));
    state.counters["reactor_msgs_per_s"] = reactor;
    state.counters["raw_msgs_per_s"] = raw;
    state.counters["raw_over_reactor"] = raw / reactor;
    const double rawSelfListening = median(std::move(rawSelfListeningRates));
    state.counters["raw_hearing_itself_msgs_per_s"] = rawSelfListening;
    state.counters["raw_hearing_itself_over_reactor"] = rawSelfListening / reactor;
    state.counters["reactor_lost"] = static_cast<double>(reactorLost);
    state.counters["raw_lost"] = static_cast<double>(rawLost);
}
BENCHMARK(BM_OneWayMessagesPerSecond)
    ->ArgName("ipc")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMicrosecond);

// ZeroMQ's own steerable proxy, as the hub would be without its watch on what ZeroMQ lets go: bound, with the
// library's default queues, on an XSUB and an XPUB side, stopped through its control socket.
class BareProxy {
public:
    explicit BareProxy(const kestrane::bustest::BusAddresses& addresses)
        : frontend_(context_, ::zmq::socket_type::xsub),
          backend_(context_, ::zmq::socket_type::xpub),
          control_(context_, ::zmq::socket_type::pair) {
        frontend_.set(::zmq::sockopt::linger, 0);
        backend_.set(::zmq::sockopt::linger, 0);
        frontend_.bind(addresses.subscribe);
        backend_.bind(addresses.publish);
        control_.bind("inproc://bare-proxy-control");
        thread_ = std::thread([this] {
            try {
                ::zmq::proxy_steerable(frontend_, backend_, ::zmq::socket_ref(), control_);
            } catch (const ::zmq::error_t&) {}
        });
    }
    ~BareProxy() {
        ::zmq::socket_t command(context_, ::zmq::socket_type::pair);
        command.connect("inproc://bare-proxy-control");
        command.send(::zmq::str_buffer("TERMINATE"), ::zmq::send_flags::none);
        thread_.join();
    }
    BareProxy(const BareProxy&) = delete;
    BareProxy& operator=(const BareProxy&) = delete;

private:
    ::zmq::context_t context_;
    ::zmq::socket_t frontend_;
    ::zmq::socket_t backend_;
    ::zmq::socket_t control_;
    std::thread thread_;
};

// The same bare pair through the hub and through ZeroMQ's own proxy, in turns: round trips, then one-way rates.
void BM_HubAgainstZeroMqProxy(benchmark::State& state) {
    const auto transport = static_cast<Transport>(state.range(0));
    EndpointFolder hubFolder;
    EndpointFolder bareFolder;
    const auto hubAddresses = hubFolder.addresses(transport);
    const auto bareAddresses = bareFolder.addresses(transport);
    bus::zmq::ProxyBroker hub(hubAddresses.publish, hubAddresses.subscribe);
    hub.start();
    BareProxy bare(bareAddresses);
    RawPair throughHub(hubAddresses.publish, hubAddresses.subscribe);
    RawPair throughBare(bareAddresses.publish, bareAddresses.subscribe);
    warmUp(throughHub);
    warmUp(throughBare);
    std::vector<double> hubSeconds;
    std::vector<double> bareSeconds;
    for (auto _ : state) {
        auto start = Clock::now();
        throughHub.roundTrip();
        hubSeconds.push_back(secondsSince(start));
        start = Clock::now();
        throughBare.roundTrip();
        bareSeconds.push_back(secondsSince(start));
        state.SetIterationTime(hubSeconds.back());
    }
    kestrane::benchmarks::reportAgainstPeer(state, "hub", std::move(hubSeconds), "zmq_proxy", std::move(bareSeconds));
    throughHub.echoing = false;
    throughBare.echoing = false;
    std::vector<double> hubRates;
    std::vector<double> bareRates;
    for (int round = 0; round < 5; ++round) {
        hubRates.push_back(
            measureOneWay([&] { throughHub.publishEvent(); }, throughHub.eventsAtEcho).messagesPerSecond);
        bareRates.push_back(
            measureOneWay([&] { throughBare.publishEvent(); }, throughBare.eventsAtEcho).messagesPerSecond);
    }
    const double hubRate = median(std::move(hubRates));
    const double bareRate = median(std::move(bareRates));
    state.counters["hub_msgs_per_s"] = hubRate;
    state.counters["zmq_proxy_msgs_per_s"] = bareRate;
    state.counters["zmq_proxy_over_hub_msgs_per_s"] = bareRate / hubRate;
}
BENCHMARK(BM_HubAgainstZeroMqProxy)
    ->ArgName("ipc")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
