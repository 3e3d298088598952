// The desktop program Kestrane, headless, with the real agents of this build in its kit folder and a private
// sound server: from its start to both agents registered with its broker, and from a kill -9 of its audio
// agent to the restarted agent streaming again. Beside each, in the same run, the same agents started by a
// plain shell script (the stand-alone broker, each agent in a restart loop); reported as ratios. Both are
// watched the same way: a probe on the bus asks the broker every 10 ms which agents registered, and counts
// the audio agent's stream-start events (published as its streams open, before their first block).
#include "BusTestSupport.hpp"
#include "HeadlessKestrane.hpp"
#include "RealAgents.hpp"
#include "SampleMedian.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ProgramLink.hpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace kestrane {
namespace {

namespace bus = agents::bus;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 5;
// The fifth crash within 300 seconds closes Kestrane: four restarts per launch.
constexpr int kRestarts = 4;
constexpr auto kPollPeriod = 10ms;
constexpr auto kBound = 60s;

bool registered(const nlohmann::json& agents, std::string_view type) {
    if (!agents.is_array())
        return false;
    for (const auto& element : agents) {
        if (bus::textMember(element, "sourceType") == type && element.value("sources", nlohmann::json()).is_array() &&
            !element.at("sources").empty())
            return true;
    }
    return false;
}

std::size_t streamStarts(const bustest::BusProbe& probe) {
    return probe.received
        .matching([](const bus::Message& message) {
            return message.header.channel == bus::toNumber(bus::Channel::Events) &&
                   bus::textMember(message.payload, "type") == "AudioStreamChanged" &&
                   bus::textMember(message.payload.value("object", nlohmann::json()), "state") == "started";
        })
        .size();
}

// Asks the broker every poll period which agents registered, until both are or the bound passes.
bool waitForBothAgents(bustest::BusProbe& probe) {
    const auto deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
        for (const auto& answer : probe.received.responsesOfType("GetInitializedAgents")) {
            const auto agents = answer.payload.value("object", nlohmann::json());
            if (registered(agents, "AudioAgent") && registered(agents, "CDSAgent"))
                return true;
        }
        probe.send(bustest::command(bus::Channel::Commands, 0, {{"type", "GetInitializedAgents"}}));
        std::this_thread::sleep_for(kPollPeriod);
    }
    return false;
}

// One way of running the agents: a program started with its output in a file of the rig's folder.
struct Launch {
    std::string name;
    std::vector<std::string> command;
};

class DesktopRig {
public:
    DesktopRig() {
        const auto& folder = agents_.folder.path();
        benchmarks::prepareHeadlessKestrane(agents_);
        std::ofstream(folder / "plain-start.sh")
            << "#!/bin/sh\n"
               "# The agents without the desktop program: the broker, and each agent started again when it ends.\n"
               "kit=$1\n"
               "again() { trap 'kill $child 2>/dev/null; exit 0' TERM; while :; do \"$1\" & child=$!; wait $child; "
               "done; }\n"
               "\"$2\" --pub \"$3\" --sub \"$4\" & broker=$!\n"
               "again \"$kit/KestraneAudioAgent\" & audio=$!\n"
               "again \"$kit/KestraneCDSAgent\" & content=$!\n"
               "trap 'kill $audio $content; wait $audio $content; kill $broker; wait $broker; exit 0' TERM\n"
               "wait\n";
    }

    std::vector<Launch> launches() const {
        const auto& folder = agents_.folder.path();
        return {{"kestrane", {(folder / "Kestrane").string()}},
                {"script",
                 {"/bin/sh", (folder / "plain-start.sh").string(), agents_.kit.string(), KESTRANE_BROKER_PROGRAM,
                  agents_.addresses.publish, agents_.addresses.subscribe}}};
    }

    std::filesystem::path logOf(const Launch& launch) const { return agents_.folder.path() / (launch.name + ".log"); }
    std::filesystem::path audioAgent() const { return agents_.kit / "KestraneAudioAgent"; }
    std::filesystem::path contentAgent() const { return agents_.kit / "KestraneCDSAgent"; }
    const bustest::BusAddresses& addresses() const { return agents_.addresses; }

private:
    kittest::RealAgents agents_;
};

DesktopRig& rig() {
    static DesktopRig shared;
    return shared;
}

// The agents' processes end with their launcher: the next start finds none left over.
void stop(testing::ChildProcess& launcher, const DesktopRig& desktop) {
    launcher.stop(SIGTERM, 15s);
    for (const auto& program : {desktop.audioAgent(), desktop.contentAgent()})
        bustest::eventually([&] { return findAgentProcesses(program).empty(); }, 10s);
}

void BM_StartToBothAgentsRegistered(benchmark::State& state) {
    auto& desktop = rig();
    const auto launches = desktop.launches();
    std::vector<std::vector<double>> seconds(launches.size());
    for (auto _ : state) {
        for (std::size_t index = 0; index < launches.size(); ++index) {
            bustest::BusProbe probe(desktop.addresses());
            const auto start = Clock::now();
            testing::ChildProcess launcher(launches[index].command, desktop.logOf(launches[index]));
            const bool up = waitForBothAgents(probe);
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            stop(launcher, desktop);
            if (!up) {
                state.SkipWithError((launches[index].name + ": the agents did not register").c_str());
                return;
            }
            seconds[index].push_back(elapsed);
        }
        state.SetIterationTime(seconds[0].back());
    }
    benchmarks::reportAgainstPeer(state, "kestrane", seconds[0], "script", seconds[1]);
}
BENCHMARK(BM_StartToBothAgentsRegistered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStarts);

// The seconds from the kill of the audio agent to the restarted one's stream start, for each restart.
std::optional<std::vector<double>> restartTimes(const Launch& launch, DesktopRig& desktop) {
    bustest::BusProbe probe(desktop.addresses());
    testing::ChildProcess launcher(launch.command, desktop.logOf(launch));
    std::vector<double> seconds;
    // The agent opens its streams before it joins the bus; its first stream start may go out before its
    // publisher has reached the broker, so only the restarted agents' ones are counted.
    const bool up = waitForBothAgents(probe);
    for (int restart = 0; up && restart < kRestarts; ++restart) {
        const auto running = findAgentProcesses(desktop.audioAgent());
        const auto before = streamStarts(probe);
        if (running.size() != 1)
            break;
        const auto start = Clock::now();
        ::kill(running.front(), SIGKILL);
        if (!bustest::eventually([&] { return streamStarts(probe) > before; }, kBound))
            break;
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    stop(launcher, desktop);
    if (seconds.size() != static_cast<std::size_t>(kRestarts))
        return std::nullopt;
    return seconds;
}

void BM_KilledAudioAgentToStreamingAgain(benchmark::State& state) {
    auto& desktop = rig();
    const auto launches = desktop.launches();
    std::vector<std::vector<double>> seconds;
    for (auto _ : state) {
        for (const auto& launch : launches) {
            auto times = restartTimes(launch, desktop);
            if (!times) {
                state.SkipWithError((launch.name + ": the audio agent did not stream again").c_str());
                return;
            }
            seconds.push_back(std::move(*times));
        }
        state.SetIterationTime(benchmarks::median(seconds[0]));
    }
    benchmarks::reportAgainstPeer(state, "kestrane", seconds[0], "script", seconds[1]);
    state.counters["kestrane_slowest_us"] = *std::max_element(seconds[0].begin(), seconds[0].end()) * 1e6;
}
BENCHMARK(BM_KilledAudioAgentToStreamingAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kestrane
