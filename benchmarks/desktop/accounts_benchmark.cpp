// The accounts service on a real bus: an agent's token request answered from memory, beside the same request
// echoed by the desktop side without the service (the bus and the hop to the main thread alone), and the time
// from a sign-in code to the agent's token provider holding the token, through the stand-in account service
// over HTTPS.
#include "AccountRig.hpp"
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "SampleMedian.hpp"
#include "kestrane/bus/AuthTokenProvider.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrane {
namespace {

namespace bus = agents::bus;
using nlohmann::json;

// Waits on the agent's side for the next Responses message of a type, after the agents' token provider
// took what it carries.
class AgentInbox {
public:
    void add(const bus::Message& message) {
        if (message.header.channel != bus::toNumber(bus::Channel::Responses)) return;
        tokens.handleAuthMessage(message);
        {
            const std::lock_guard lock(mutex_);
            lastType_ = message.payload.value("type", "");
            ++count_;
        }
        arrived_.notify_all();
    }
    std::uint64_t count() const {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    // Runs the main thread's events until a Responses message of the type came after `seen`.
    bool waitFor(const std::string& type, std::uint64_t seen) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            std::unique_lock lock(mutex_);
            if (count_ > seen && lastType_ == type) return true;
            arrived_.wait_for(lock, std::chrono::microseconds(200));
        }
        return false;
    }

    agents::auth::AuthTokenProvider tokens{spdlog::default_logger(), "agent", nullptr};

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string lastType_;
    std::uint64_t count_ = 0;
};

bus::Message onChannel(bus::Channel channel, json payload) {
    return bus::Message{{bus::toNumber(channel), 102, bus::kProtocolVersion}, std::move(payload), {}};
}

// A participant's reactor on a thread of its own, handing what it receives to a callback.
struct ReactorOnThread {
    ReactorOnThread(const bustest::BusAddresses& addresses, std::function<void(bus::Message)> onMessage)
        : reactor(bus::ReactorConfig{std::move(onMessage), nullptr, addresses.publish, addresses.subscribe,
                                     std::chrono::milliseconds(10)}),
          thread([this] { reactor.run(); }, [this] { reactor.stop(); }) {
        thread.start();
    }
    bus::Reactor reactor;
    bus::WorkerThread thread;
};

// The broker, an agent, the desktop's side of the bus handing Commands to the main thread as the bus service
// does, and the accounts service there, signed in through the stand-in.
struct BusRig {
    BusRig() {
        kittest::qtApplication();
        QObject::connect(service.get(), &IBusClient::notifyBus,
                         [this](std::string type, json message, std::uint32_t channel) {
                             message["type"] = type;
                             desktop.reactor.send(onChannel(static_cast<bus::Channel>(channel), std::move(message)));
                         });
    }

    void onDesktopMessage(bus::Message message) {
        if (message.header.channel != bus::toNumber(bus::Channel::Commands)) return;
        QMetaObject::invokeMethod(
            &mainThread,
            [this, message = std::move(message)] {
                const std::string type = message.payload.value("type", "");
                if (type == "echo") {
                    desktop.reactor.send(onChannel(bus::Channel::Responses, message.payload));
                } else {
                    service->processMessage(type, message.payload);
                }
            },
            Qt::QueuedConnection);
    }

    // One request of the agent's, answered on Responses; its round trip in seconds.
    double roundTrip(const std::string& type) {
        const std::uint64_t seen = agentInbox.count();
        const auto start = std::chrono::steady_clock::now();
        agent.reactor.send(onChannel(bus::Channel::Commands, {{"type", type},
                                                              {"id", bus::Uuid::generate().toString()},
                                                              {"sourceType", "AudioAgent"}}));
        if (!agentInbox.waitFor(type, seen)) throw std::runtime_error("no answer to " + type);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    accountstest::AccountRig accounts;
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    QObject mainThread;
    std::unique_ptr<AccountsService> service = accounts.makeService();
    AgentInbox agentInbox;
    ReactorOnThread desktop{addresses, [this](bus::Message message) { onDesktopMessage(std::move(message)); }};
    ReactorOnThread agent{addresses, [this](bus::Message message) { agentInbox.add(message); }};
};

// Both reactors hear each other once their subscriptions have reached the broker.
void waitUntilConnected(BusRig& rig) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        try {
            rig.roundTrip("echo");
            return;
        } catch (const std::runtime_error&) {
        }
    }
    throw std::runtime_error("the bus did not connect");
}

void BM_TokenRequestFromMemoryBesideTheBusEcho(benchmark::State& state) {
    BusRig rig;
    rig.service->processMessage("doLogin", accountstest::loginMessage(rig.accounts.accounts.issueCode("user-1", "a@b.c")));
    if (rig.accounts.waitForPublished("doLogin") == nullptr) {
        state.SkipWithError("the sign-in did not complete");
        return;
    }
    waitUntilConnected(rig);
    std::vector<double> answered;
    std::vector<double> echoed;
    for (auto _ : state) {
        const double token = rig.roundTrip("getAccessToken");
        const double echo = rig.roundTrip("echo");
        state.SetIterationTime(token);
        answered.push_back(token);
        echoed.push_back(echo);
    }
    benchmarks::reportAgainstPeer(state, "token", answered, "echo", echoed);
}
BENCHMARK(BM_TokenRequestFromMemoryBesideTheBusEcho)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_SignInCodeToTheAgentHoldingTheToken(benchmark::State& state) {
    BusRig rig;
    waitUntilConnected(rig);
    for (auto _ : state) {
        const std::string code = rig.accounts.accounts.issueCode("user-1", "a@b.c");
        const std::uint64_t seen = rig.agentInbox.count();
        const auto start = std::chrono::steady_clock::now();
        rig.service->processMessage("doLogin", accountstest::loginMessage(code));
        if (!rig.agentInbox.waitFor("doLogin", seen) || !rig.agentInbox.tokens.authorization().starts_with("Bearer ")) {
            state.SkipWithError("the agent holds no token after the sign-in");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        rig.service->processMessage("doLogout", {{"type", "doLogout"}});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SignInCodeToTheAgentHoldingTheToken)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace kestrane
