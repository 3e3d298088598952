// A trivial request to the agent's dispatcher against an echo participant on the same bus, each pair in
// the same run so their ratio is a fair comparison: "GetVolumeGain" answered by the agent's own handler
// through its messages controller, beside "echo" answered by a bare reactor straight from its poll
// thread. Both go through a broker on Commands and come back on Responses. One client asks, or several
// ask at once (each round then lasts until every client has its answer).
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/VolumeGainMessageHandlers.hpp"
#include "kestrane/bus/PayloadMembers.hpp"

#include "SampleMedian.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>

namespace kestrane::audioagent {
namespace {

namespace bus = agents::bus;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kEcho = "echo";
constexpr std::string_view kGetVolumeGain = "GetVolumeGain";

// A participant that asks one question at a time and waits for the answer with its id.
class Client {
public:
    explicit Client(const bustest::BusAddresses& addresses)
        : reactor_(bus::ReactorConfig{[this](bus::Message message) { onMessage(message); }, nullptr, addresses.publish,
                                      addresses.subscribe, 10ms}),
          thread_([this] { reactor_.run(); }, [this] { reactor_.stop(); }) {
        thread_.start();
    }

    void send(std::string_view type) {
        const std::string id = bus::Uuid::generate().toString();
        {
            std::lock_guard lock(mutex_);
            pending_ = id;
            answered_ = false;
        }
        reactor_.send(bus::Message{{bus::toNumber(bus::Channel::Commands), 150, bus::kProtocolVersion},
                                   {{"type", type},
                                    {"id", id},
                                    {"object", {{"type", "monitor"}}},
                                    {"sourceUuid", uuid_},
                                    {"sourceType", "UI"},
                                    {"sourceVersion", "1.0.0"}},
                                   {}});
    }

    // False after the time-out: a request lost while the subscriptions were still on their way.
    bool awaitAnswer(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return answeredChanged_.wait_for(lock, timeout, [this] { return answered_; });
    }

private:
    void onMessage(const bus::Message& message) {
        if (message.header.channel != bus::toNumber(bus::Channel::Responses))
            return;
        {
            std::lock_guard lock(mutex_);
            if (bus::textMember(message.payload, "id") != pending_)
                return;
            answered_ = true;
        }
        answeredChanged_.notify_all();
    }

    const std::string uuid_ = bus::Uuid::generate().toString();
    bus::Reactor reactor_;
    bus::WorkerThread thread_;
    std::mutex mutex_;
    std::condition_variable answeredChanged_;
    std::string pending_;
    bool answered_ = false;
};

// Answers every "echo" command on Responses from its poll thread, as cheaply as a participant can.
class EchoParticipant {
public:
    explicit EchoParticipant(const bustest::BusAddresses& addresses)
        : reactor_(bus::ReactorConfig{[this](bus::Message message) { onMessage(std::move(message)); }, nullptr,
                                      addresses.publish, addresses.subscribe, 10ms}),
          thread_([this] { reactor_.run(); }, [this] { reactor_.stop(); }) {
        thread_.start();
    }

private:
    void onMessage(bus::Message message) {
        if (message.header.channel != bus::toNumber(bus::Channel::Commands) ||
            bus::textMember(message.payload, "type") != kEcho)
            return;
        message.header.channel = bus::toNumber(bus::Channel::Responses);
        reactor_.send(std::move(message));
    }

    bus::Reactor reactor_;
    bus::WorkerThread thread_;
};

// The agent's dispatch path: its messages controller with the gain handler over the processing engine.
struct AgentParticipant {
    explicit AgentParticipant(const bustest::BusAddresses& addresses)
        : participant(addresses, bustest::participantConfig(bus::SourceType::AudioAgent,
                                                            [this](std::uint32_t) { joined = true; })) {
        participant.controller().registerHandler(std::make_unique<GetVolumeGainMessageHandler>(engine));
        participant.start();
    }

    AudioProcessingEngine engine;
    std::atomic<bool> joined{false};
    bustest::Participant participant;
};

struct Bus {
    explicit Bus(std::size_t clientCount) {
        // Unhandled echoes and the like would otherwise log a line per request.
        spdlog::set_level(spdlog::level::err);
        while (!agent.joined)
            std::this_thread::sleep_for(10ms);
        for (std::size_t index = 0; index < clientCount; ++index)
            clients.push_back(std::make_unique<Client>(addresses));
        // Subscriptions travel asynchronously: every client asks both until both answer.
        for (const auto& client : clients) {
            for (const std::string_view type : {kEcho, kGetVolumeGain}) {
                do
                    client->send(type);
                while (!client->awaitAnswer(100ms));
            }
        }
    }

    // Every client asks at once; the time until the last has its answer.
    double round(std::string_view type) {
        const auto start = Clock::now();
        for (const auto& client : clients)
            client->send(type);
        for (const auto& client : clients) {
            if (!client->awaitAnswer(10s))
                throw std::runtime_error("a request went unanswered");
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    AgentParticipant agent{addresses};
    EchoParticipant echo{addresses};
    std::vector<std::unique_ptr<Client>> clients;
};

void BM_TrivialRequestAgainstEcho(benchmark::State& state) {
    Bus bus(static_cast<std::size_t>(state.range(0)));
    std::vector<double> agentSeconds;
    std::vector<double> echoSeconds;
    for (auto _ : state) {
        try {
            agentSeconds.push_back(bus.round(kGetVolumeGain));
            echoSeconds.push_back(bus.round(kEcho));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        state.SetIterationTime(agentSeconds.back());
    }
    benchmarks::reportAgainstPeer(state, "agent", std::move(agentSeconds), "echo", std::move(echoSeconds));
}
BENCHMARK(BM_TrivialRequestAgainstEcho)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane::audioagent
