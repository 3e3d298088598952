// The bus against bare ZeroMQ through the same kind of hub: request/reply round trips and one-way
// message rate, each pair measured in the same run so their ratio is a fair comparison. The hub is a
// bare proxy, or the broker, whose own participant also reads what goes on Commands (and every other
// channel it subscribes to), as on the real bus.
//
// Both sides do a participant's work: each of the two participants hears the five channels every
// participant hears, its own messages included, on a thread of its own, and decodes every message it hears
// and encodes every message it sends with the bus's codec. The bare side is that participant made of bare
// ZeroMQ sockets and a poll loop, so the ratio is what the reactor itself costs. Each pair has a hub of its
// own, on the same channels; a reply is acted on where it is received, on the receiving thread.
//
// Each runs on TCP and on ipc:// endpoints in a folder, as the desktop program's bus does. The hub itself is
// also measured against ZeroMQ's own proxy (XSUB/XPUB), which the same bare pair talks through.
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bus = kestrane::agents::bus;
using Clock = std::chrono::steady_clock;

namespace {

using MessageHandler = std::function<void(bus::Message)>;

const std::vector<bus::Channel> kParticipantChannels = bus::ReactorConfig{}.channels;

nlohmann::json envelope(std::string_view type) {
    return {{"type", type},
            {"id", bus::Uuid::generate().toString()},
            {"object", {{"id", "sound-4711"}, {"volume", 0.8}}},
            {"sourceUuid", bus::Uuid::generate().toString()},
            {"sourceType", "UI"},
            {"sourceVersion", "1.0.0"}};
}

// Blocks like a bare receive does: a thread that spins gives way to every other runnable thread on a busy
// machine and notices the news late.
void waitUntil(const std::atomic<std::uint64_t>& counter, std::uint64_t target) {
    for (auto seen = counter.load(std::memory_order_acquire); seen < target;
         seen = counter.load(std::memory_order_acquire)) {
        counter.wait(seen, std::memory_order_acquire);
    }
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Messages that reached the far end of a one-way stream, and when the latest did.
struct Arrivals {
    void record() {
        lastNanoseconds.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
    std::atomic<std::uint64_t> count{0};
    std::atomic<Clock::rep> lastNanoseconds{0};
};

// A participant on the bus library: a reactor run on a thread of its own.
class ReactorParticipant {
public:
    ReactorParticipant(const kestrane::bustest::BusAddresses& addresses, MessageHandler handler)
        : reactor_(bus::ReactorConfig{std::move(handler), nullptr, addresses.publish, addresses.subscribe,
                                      std::chrono::milliseconds(10)}),
          thread_([this] { reactor_.run(); }, [this] { reactor_.stop(); }) {
        thread_.start();
    }
    ~ReactorParticipant() { thread_.stop(); }

    void send(bus::Message message) { reactor_.send(std::move(message)); }

private:
    bus::Reactor reactor_;
    bus::WorkerThread thread_;
};

// The same participant of bare cppzmq sockets in the bus's context, with the reactor's queue limits: one PUB
// socket, one SUB socket per channel subscribed by its prefix, and a thread that polls them and decodes each
// message it reads.
class BareParticipant {
public:
    BareParticipant(const kestrane::bustest::BusAddresses& addresses, MessageHandler handler)
        : handler_(std::move(handler)), publisher_(bus::busContext(), ::zmq::socket_type::pub) {
        publisher_.set(::zmq::sockopt::linger, 0);
        publisher_.set(::zmq::sockopt::sndhwm, bus::kSocketQueueMessages);
        publisher_.connect(addresses.subscribe);
        for (const bus::Channel channel : kParticipantChannels) {
            ::zmq::socket_t& socket = subscribers_.emplace_back(bus::busContext(), ::zmq::socket_type::sub);
            socket.set(::zmq::sockopt::linger, 0);
            socket.set(::zmq::sockopt::rcvhwm, bus::kSocketQueueMessages);
            const auto prefix = bus::channelPrefix(channel);
            socket.set(::zmq::sockopt::subscribe, ::zmq::const_buffer(prefix.data(), prefix.size()));
            socket.connect(addresses.publish);
        }
        thread_ = std::thread([this] { readLoop(); });
    }
    ~BareParticipant() {
        stopping_ = true;
        thread_.join();
    }

    void send(bus::Message message) {
        const auto header = bus::encodeHeader(message.header);
        thread_local std::string envelope;
        bus::encodeEnvelopeInto(message.payload, envelope);
        std::lock_guard lock(publisherMutex_);
        publisher_.send(::zmq::buffer(header), ::zmq::send_flags::sndmore | ::zmq::send_flags::dontwait);
        publisher_.send(::zmq::buffer(envelope), ::zmq::send_flags::dontwait);
    }

private:
    void readLoop() {
        std::vector<::zmq::pollitem_t> items;
        for (::zmq::socket_t& socket : subscribers_)
            items.push_back({socket.handle(), 0, ZMQ_POLLIN, 0});
        std::vector<::zmq::message_t> frames;
        std::vector<bus::FrameBytes> views;
        while (!stopping_) {
            if (::zmq::poll(items, std::chrono::milliseconds(10)) == 0)
                continue;
            for (std::size_t index = 0; index < items.size(); ++index) {
                if (items[index].revents & ZMQ_POLLIN)
                    readBurst(subscribers_[index], frames, views);
            }
        }
    }

    // Reads what the socket holds, up to a burst, so that a busy bus costs one poll per burst.
    void readBurst(::zmq::socket_t& socket, std::vector<::zmq::message_t>& frames,
                   std::vector<bus::FrameBytes>& views) {
        for (int read = 0; read < 64; ++read) {
            frames.clear();
            if (!::zmq::recv_multipart(socket, std::back_inserter(frames), ::zmq::recv_flags::dontwait))
                return;
            views.clear();
            for (const ::zmq::message_t& frame : frames)
                views.emplace_back(frame.data<std::uint8_t>(), frame.size());
            handler_(bus::decodeFrames(views));
        }
    }

    MessageHandler handler_;
    std::mutex publisherMutex_;
    ::zmq::socket_t publisher_;
    std::vector<::zmq::socket_t> subscribers_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Two participants: the echo answers every request on Responses and counts what arrives on Events.
template <typename Participant>
class EchoPair {
public:
    explicit EchoPair(const kestrane::bustest::BusAddresses& addresses)
        : client_(addresses, [this](bus::Message message) { onClientMessage(message); }),
          echo_(addresses, [this](bus::Message message) { onEchoMessage(std::move(message)); }) {}

    // `count` round trips one after another, each sent by the client where the answer to the one before
    // arrived; the seconds of each.
    std::vector<double> roundTrips(std::size_t count) {
        samples_.clear();
        samples_.reserve(count);
        const std::uint64_t finished = finished_.load();
        sentAt_ = Clock::now();
        remaining_.store(count, std::memory_order_release);
        client_.send(ping_);
        waitUntil(finished_, finished + 1);
        return samples_;
    }
    // A request outside a series of round trips, until one is answered: subscriptions travel asynchronously.
    void warmUp() {
        while (replies_.load() == 0 || eventsAtEcho.count.load() == 0) {
            client_.send(ping_);
            publishEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void publishEvent() { client_.send(event_); }

    Arrivals eventsAtEcho;

private:
    void onClientMessage(const bus::Message& message) {
        if (message.header.channel != bus::toNumber(bus::Channel::Responses))
            return;
        replies_.fetch_add(1);
        const std::size_t remaining = remaining_.load(std::memory_order_acquire);
        if (remaining == 0)
            return;
        samples_.push_back(secondsSince(sentAt_));
        if (remaining > 1) {
            sentAt_ = Clock::now();
            remaining_.store(remaining - 1, std::memory_order_relaxed);
            client_.send(ping_);
            return;
        }
        remaining_.store(0, std::memory_order_relaxed);
        finished_.fetch_add(1, std::memory_order_release);
        finished_.notify_all();
    }
    void onEchoMessage(bus::Message message) {
        if (message.header.channel == bus::toNumber(bus::Channel::Events)) {
            eventsAtEcho.record();
        } else if (message.header.channel == bus::toNumber(bus::Channel::Commands)) {
            message.header.channel = bus::toNumber(bus::Channel::Responses);
            echo_.send(std::move(message));
        }
    }

    const bus::Message ping_{{bus::toNumber(bus::Channel::Commands), 5, 1}, envelope("ping"), {}};
    const bus::Message event_{{bus::toNumber(bus::Channel::Events), 5, 1}, envelope("soundStateChanged"), {}};
    // Written by whoever starts a series, then on the client's receiving thread; read after it.
    Clock::time_point sentAt_;
    std::vector<double> samples_;
    std::atomic<std::size_t> remaining_{0};
    std::atomic<std::uint64_t> finished_{0};
    std::atomic<std::uint64_t> replies_{0};
    Participant client_;
    Participant echo_;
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

// A hub of the given kind and a pair of participants talking through it.
template <typename Participant>
struct BusUnderTest {
    BusUnderTest(Hub hub, Transport transport) : addresses(folder.addresses(transport)) {
        if (hub == Hub::broker) {
            broker = std::make_unique<kestrane::bustest::BrokerThread>(addresses);
        } else {
            proxy = std::make_unique<bus::zmq::ProxyBroker>(addresses.publish, addresses.subscribe);
            proxy->start();
        }
        pair = std::make_unique<EchoPair<Participant>>(addresses);
        pair->warmUp();
    }
    EndpointFolder folder;
    kestrane::bustest::BusAddresses addresses;
    std::unique_ptr<bus::zmq::ProxyBroker> proxy;
    std::unique_ptr<kestrane::bustest::BrokerThread> broker;
    std::unique_ptr<EchoPair<Participant>> pair;
};

using kestrane::benchmarks::median;

// Round trips in series of this many, the reactor's and the bare pair's in turns.
constexpr std::size_t kRoundTripsPerSeries = 50;

void append(std::vector<double>& all, const std::vector<double>& more) {
    all.insert(all.end(), more.begin(), more.end());
}

double sum(const std::vector<double>& seconds) {
    double total = 0;
    for (const double value : seconds)
        total += value;
    return total;
}

void BM_RequestReplyRoundTrip(benchmark::State& state) {
    const auto hub = static_cast<Hub>(state.range(0));
    const auto transport = static_cast<Transport>(state.range(1));
    BusUnderTest<ReactorParticipant> reactors(hub, transport);
    BusUnderTest<BareParticipant> bare(hub, transport);
    std::vector<double> reactorSeconds;
    std::vector<double> rawSeconds;
    for (auto _ : state) {
        const std::vector<double> reactor = reactors.pair->roundTrips(kRoundTripsPerSeries);
        append(reactorSeconds, reactor);
        append(rawSeconds, bare.pair->roundTrips(kRoundTripsPerSeries));
        state.SetIterationTime(sum(reactor) / kRoundTripsPerSeries);
    }
    kestrane::benchmarks::reportAgainstPeer(state, "reactor", std::move(reactorSeconds), "raw", std::move(rawSeconds));
}
BENCHMARK(BM_RequestReplyRoundTrip)
    ->ArgNames({"broker", "ipc"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(60)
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
    const auto transport = static_cast<Transport>(state.range(0));
    BusUnderTest<ReactorParticipant> reactors(Hub::proxy, transport);
    BusUnderTest<BareParticipant> bare(Hub::proxy, transport);
    std::vector<double> reactorRates;
    std::vector<double> rawRates;
    std::uint64_t reactorLost = 0;
    std::uint64_t rawLost = 0;
    for (auto _ : state) {
        const OneWayResult reactor = measureOneWay([&] { reactors.pair->publishEvent(); }, reactors.pair->eventsAtEcho);
        const OneWayResult raw = measureOneWay([&] { bare.pair->publishEvent(); }, bare.pair->eventsAtEcho);
        reactorRates.push_back(reactor.messagesPerSecond);
        rawRates.push_back(raw.messagesPerSecond);
        reactorLost += reactor.lost;
        rawLost += raw.lost;
        state.SetIterationTime(1.0 / reactor.messagesPerSecond);
    }
    const double reactor = median(std::move(reactorRates));
    const double raw = median(std::move(rawRates));
    state.counters["reactor_msgs_per_s"] = reactor;
    state.counters["raw_msgs_per_s"] = raw;
    state.counters["raw_over_reactor"] = raw / reactor;
    state.counters["reactor_lost"] = static_cast<double>(reactorLost);
    state.counters["raw_lost"] = static_cast<double>(rawLost);
}
BENCHMARK(BM_OneWayMessagesPerSecond)
    ->ArgName("ipc")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(15)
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
    EchoPair<BareParticipant> throughHub(hubAddresses);
    EchoPair<BareParticipant> throughBare(bareAddresses);
    throughHub.warmUp();
    throughBare.warmUp();
    std::vector<double> hubSeconds;
    std::vector<double> bareSeconds;
    for (auto _ : state) {
        const std::vector<double> viaHub = throughHub.roundTrips(kRoundTripsPerSeries);
        append(hubSeconds, viaHub);
        append(bareSeconds, throughBare.roundTrips(kRoundTripsPerSeries));
        state.SetIterationTime(sum(viaHub) / kRoundTripsPerSeries);
    }
    kestrane::benchmarks::reportAgainstPeer(state, "hub", std::move(hubSeconds), "zmq_proxy", std::move(bareSeconds));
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
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
