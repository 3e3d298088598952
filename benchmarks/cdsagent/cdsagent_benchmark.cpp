// The content agent's own costs beside the bus it lives on: a message through the handler frame (the
// envelope read, one task on a thread of the executor, the reply written and handed to the bus) against the bus's request/reply round
// trip between two reactors, measured in the same run; and how long the program takes from its start
// to the broker's InitAck.
#include "StandInPeers.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/WorkerThread.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace bus = kestrane::agents::bus;
namespace cdsa = kestrane::cdsa;
using Clock = std::chrono::steady_clock;

namespace {

// Measured on the steady clock, so a correction of the system time during a run cannot distort a
// sample.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// On a shared machine a few samples wait for a processor far longer than the rest.
double median(std::vector<double> samples) {
    // Of 7 samples this is index 3, the fourth smallest; of an even number, say 4, it is index 2,
    // the upper of the two in the middle. nth_element sorts only as far as that position needs, on
    // the function's own copy. There must be at least one sample, as the result is read through
    // the iterator.
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// Serves both measurements, so the handler's message and the one sent round the bus have envelopes
// of the same shape and size.
nlohmann::json request() {
    return {{"type", "getCollections"},
            {"id", bus::Uuid::generate().toString()},
            {"sourceType", "UI"},
            {"sourceVersion", "1.0.0"},
            {"sourceUuid", bus::Uuid::generate().toString()},
            {"object", {{"id", "sound-4711"}}}};
}

class TrivialHandler final : public cdsa::domain::messages::handlers::CDSAMessageHandler {
public:
    // Has to agree with the type that request() writes and the channel the benchmark puts in the
    // header.
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "getCollections"}; }

protected:
    std::optional<cdsa::domain::CDSAMessage> handleMessageImpl(
        cdsa::domain::CDSAMessage request, cdsa::domain::messages::handlers::TaskContext&) override {
        // Does nothing but make the reply, so that the measured time is the frame's and not the
        // handler's.
        return cdsa::domain::makeReply(request);
    }
};

// Where the frame hands its replies: counts them, so that the benchmark waits for each.
class CountingBus final : public cdsa::domain::datasources::IBusDatasource {
public:
    // Both callbacks are dropped: this bus has no connection that could fail or end.
    void setOnErrorCallback(std::function<void(const std::exception&)>) override {}
    void setOnDestroyCallback(std::function<void()>) override {}
    // Converts the message to its bus form and throws the result away, so the cost of that step
    // stays in the measurement though nothing is sent.
    bool sendRequest(const cdsa::domain::CDSAMessage& message) override {
        benchmark::DoNotOptimize(cdsa::domain::toBusMessage(message));
        // The count goes up before the wake-up; the other way round a waiter could see the old
        // value and go back to sleep. The release pairs with the acquire in sent().
        sent_.fetch_add(1, std::memory_order_release);
        sent_.notify_all();
        return true;
    }
    std::uint64_t sent() const { return sent_.load(std::memory_order_acquire); }
    // The caller reads sent() before it triggers the reply and passes that value: with 4 passed,
    // this returns once the count is 5. A reply that comes between the load and the wait is not
    // missed, since wait returns at once when the value is no longer the one seen.
    void waitBeyond(std::uint64_t count) const {
        for (auto seen = sent(); seen <= count; seen = sent())
            sent_.wait(seen, std::memory_order_acquire);
    }

private:
    std::atomic<std::uint64_t> sent_{0};
};

// Two reactors through a proxy: the echo answers every command on Responses.
class ReactorRoundTrip {
public:
    // Starts the proxy and both reactors, then sends until a first echo is back. A publisher's
    // messages are dropped while no subscription for them has arrived, so a single early request
    // could vanish and roundTrip() would then wait for ever.
    ReactorRoundTrip()
        : addresses_(kestrane::bustest::BusAddresses::onFreePorts()),
          proxy_(addresses_.publish, addresses_.subscribe),
          client_(bus::ReactorConfig{[this](bus::Message message) { onReply(message); }, nullptr, addresses_.publish,
                                     addresses_.subscribe, std::chrono::milliseconds(10)}),
          echo_(bus::ReactorConfig{[this](bus::Message message) { onRequest(std::move(message)); }, nullptr,
                                   addresses_.publish, addresses_.subscribe, std::chrono::milliseconds(10)}),
          clientThread_([this] { client_.run(); }, [this] { client_.stop(); }),
          echoThread_([this] { echo_.run(); }, [this] { echo_.stop(); }) {
        proxy_.start();
        clientThread_.start();
        echoThread_.start();
        while (replies_.load() == 0) {
            send();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Several requests may have gone out before the first echo was seen. Their late echoes are
        // given time to arrive here, as each would otherwise pass for the reply to a later
        // roundTrip().
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Ends both loops while the reactors, the counter and the proxy they use still exist.
    ~ReactorRoundTrip() {
        clientThread_.stop();
        echoThread_.stop();
    }

    // One request at a time. The target is fixed before sending: with 7 replies counted it is 8,
    // and an echo that arrives before the wait begins still counts.
    void roundTrip() {
        const auto target = replies_.load() + 1;
        send();
        for (auto seen = replies_.load(std::memory_order_acquire); seen < target;
             seen = replies_.load(std::memory_order_acquire)) {
            replies_.wait(seen, std::memory_order_acquire);
        }
    }

private:
    void send() { client_.send(bus::Message{{bus::toNumber(bus::Channel::Commands), 5, 1}, request_, {}}); }
    void onReply(const bus::Message& message) {
        // Counts Responses only, so that a command delivered here could not pass for its own
        // reply.
        if (message.header.channel != bus::toNumber(bus::Channel::Responses))
            return;
        replies_.fetch_add(1, std::memory_order_release);
        replies_.notify_all();
    }
    // Sends the same message back with nothing changed but its channel. The check for Commands
    // also keeps the echo from answering its own responses in an endless loop.
    void onRequest(bus::Message message) {
        if (message.header.channel != bus::toNumber(bus::Channel::Commands))
            return;
        message.header.channel = bus::toNumber(bus::Channel::Responses);
        echo_.send(std::move(message));
    }

    // The order of the members matters: the addresses come before the proxy and the reactors built
    // from them, the request and the counter before the reactors whose callbacks use them, and the
    // threads last, because they run the reactors.
    kestrane::bustest::BusAddresses addresses_;
    bus::zmq::ProxyBroker proxy_;
    const nlohmann::json request_ = request();
    std::atomic<std::uint64_t> replies_{0};
    bus::Reactor client_;
    bus::Reactor echo_;
    bus::WorkerThread clientThread_;
    bus::WorkerThread echoThread_;
};

void BM_HandlerFrameBesideBusRoundTrip(benchmark::State& state) {
    spdlog::set_level(spdlog::level::err);
    // The handler is given neither an executor nor a bus; both are put in the registry before its
    // first message.
    cdsa::registry::installExecutor(std::make_unique<cdsa::TaskExecutor>(2));
    auto owned = std::make_unique<CountingBus>();
    // Taken before the ownership moves to the registry. The object itself stays where it is, so
    // the reference holds until the registry is given another bus at the end.
    const CountingBus& replies = *owned;
    cdsa::registry::installBusDatasource(std::move(owned));
    TrivialHandler handler;
    ReactorRoundTrip roundTrip;
    const bus::Message message{{bus::toNumber(bus::Channel::Commands), 110, 1}, request(), {}};
    std::vector<double> frameSeconds;
    std::vector<double> busSeconds;
    for (auto _ : state) {
        // Read before the message is handed over, because the reply is counted on another thread
        // and may be there before handle() returns.
        const auto before = replies.sent();
        auto start = Clock::now();
        benchmark::DoNotOptimize(handler.handle(message));
        replies.waitBeyond(before);
        frameSeconds.push_back(secondsSince(start));
        start = Clock::now();
        roundTrip.roundTrip();
        busSeconds.push_back(secondsSince(start));
        // Only the frame's time steers the number of iterations; the bus round trip is reported
        // through the counters.
        state.SetIterationTime(frameSeconds.back());
    }
    // The executor is closed before the bus is taken away, since its tasks hand their replies to
    // that bus.
    cdsa::getExecutor()->close();
    cdsa::registry::installBusDatasource(nullptr);
    cdsa::registry::installExecutor(nullptr);
    // With 50 us for the frame and 200 us for the round trip, the counters read 20000 messages per
    // second and a ratio of 0.25.
    const double frame = median(std::move(frameSeconds));
    const double busRoundTrip = median(std::move(busSeconds));
    state.counters["frame_us"] = frame * 1e6;
    state.counters["frame_msgs_per_s"] = 1.0 / frame;
    state.counters["bus_round_trip_us"] = busRoundTrip * 1e6;
    state.counters["frame_over_round_trip"] = frame / busRoundTrip;
}
BENCHMARK(BM_HandlerFrameBesideBusRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From the program's start to the broker's InitAck for it, the audio agent answering at once.
void BM_StartupToInitAck(benchmark::State& state) {
    ScratchFolder scratch;
    // Set before the agent is started, which takes them from its environment. Names under .invalid
    // never resolve, so no request gets to a real content service.
    setenv("KESTRANE_CDS_API_KEY", "benchmark-key", 1);
    setenv("KESTRANE_CDS_PARTNER_USER_ID", "benchmark-partner", 1);
    setenv("KESTRANE_CDS_HOST", "https://content.invalid", 1);
    setenv("KESTRANE_CDS_PIN", "sha256//YhKJKSzoTt2b5FP18fvpHo7fJYqQCjAa3HWY3tvRMwE=", 1);
    // Keeps the agent's data and state in the scratch folder and out of those of the user who runs
    // the benchmark.
    setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
    kestrane::cdsa::testrig::StandInPeers peers;
    peers.answeringVersion = true;
    const nlohmann::json configuration{{"brokerPubAddress", peers.addresses.publish},
                                       {"brokerSubAddress", peers.addresses.subscribe},
                                       {"downloadPath", scratch.file("cache")}};
    std::vector<double> samples;
    for (auto _ : state) {
        // The probe keeps the InitAcks of earlier iterations, so this one is recognised by the
        // count going up: the third iteration begins with 2 and waits for a third message.
        const auto before = peers.probe.received.ofType("InitAck").size();
        // Taken before the process is created, so that loading the program is part of the sample.
        const auto start = Clock::now();
        kestrane::testing::ChildProcess agent({KESTRANE_CDS_AGENT_PROGRAM, "-c", configuration.dump()},
                                              scratch.path() / "agent.log");
        // The broker answers only InitComplete; the probe hears each InitAck once.
        const auto deadline = start + std::chrono::seconds(60);
        while (peers.probe.received.ofType("InitAck").size() == before) {
            // Gives up after 60 s, or at once when the program has already ended, and shows its
            // log, which would say why.
            if (Clock::now() > deadline || agent.poll()) {
                std::ifstream log(scratch.path() / "agent.log");
                std::cerr << log.rdbuf();
                state.SkipWithError("the agent did not join the bus");
                return;
            }
            // The pause bounds how finely the start is timed: a sample can be some 0.2 ms too
            // long.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Taken before the shutdown below, which is thereby left out of the figure.
        samples.push_back(secondsSince(start));
        state.SetIterationTime(samples.back());
        // Addressed to the agent alone (a Shutdown for everyone would end the broker too), once it knows
        // its id: its token request carries it.
        const auto assigned =
            peers.probe.received.ofType("InitAck").back().payload.at("object").at("sourceId").get<std::uint32_t>();
        // The InitAck carries the id as a number and the agent's requests carry it as text, hence
        // the to_string. Comparing the id keeps token requests of earlier agents from matching.
        const auto knowsItsId = [&] {
            return !peers.probe.received
                        .matching([&](const bus::Message& message) {
                            return message.payload.value("type", "") == "getAccessToken" &&
                                   message.payload.value("sourceId", "") == std::to_string(assigned);
                        })
                        .empty();
        };
        // Shares the 60 s counted from the start. If they run out, the Shutdown is sent all the
        // same and the wait for the program's end decides.
        while (!knowsItsId() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        peers.sendShutdown("benchmark", {{"sourceId", assigned}});
        // The agent has to be gone before the next iteration starts another one on the same bus.
        if (!agent.waitFor(std::chrono::seconds(30)))
            state.SkipWithError("the agent did not end after Shutdown");
    }
    state.counters["startup_to_init_ack_ms"] = median(std::move(samples)) * 1e3;
}
BENCHMARK(BM_StartupToInitAck)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
