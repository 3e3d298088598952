#pragma once

// The agent program as users run it, beside a private sound server, a broker on free ports and a client on
// the bus, created in this order and ended in the reverse one.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ProgramLink.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::audioagent::testrig {

struct AgentProgramOptions {
    std::vector<std::string> nullSinks;
    bool streamOnStart = false;
};

// `SoundServer` is made from the options' null sinks and has the server as its member `sound`.
template <class SoundServer>
struct AgentProgramRig {
    // `log`: where the agent's output goes; discarded when empty.
    explicit AgentProgramRig(const AgentProgramOptions& options = {}, std::filesystem::path log = {})
        : server(options.nullSinks), streamOnStart(options.streamOnStart), log(std::move(log)) {}

    static const bustest::BusAddresses& pointedAt(const bustest::BusAddresses& addresses, bool streamOnStart) {
        setenv("KESTRANE_BROKER_PUB_ADDRESS", addresses.publish.c_str(), 1);
        setenv("KESTRANE_BROKER_SUB_ADDRESS", addresses.subscribe.c_str(), 1);
        setenv("KESTRANE_STREAM_ON_START", streamOnStart ? "1" : "0", 1);
        // Under LeakSanitizer the program would end with a leak report about memory that the sound libraries
        // keep to process end; the agent's own code is leak-checked in-process by the other agent tests. The
        // exit code asked for here is the program's own.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        return addresses;
    }

    static std::string linkedAgent(const ::ScratchFolder& folder) {
        const auto program = folder.path() / "KestraneAudioAgent";
        testing::linkProgram(KESTRANE_AGENT_PROGRAM, program);
        return program.string();
    }

    // The agent's id on the bus, once it answers.
    std::optional<std::uint32_t> answeringAgent() {
        using namespace std::chrono_literals;
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (const auto reply = client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 500ms))
                return reply->header.sourceId;
        }
        return std::nullopt;
    }

    SoundServer server;
    const bool streamOnStart;
    const std::filesystem::path log;
    const bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{pointedAt(addresses, streamOnStart)};
    // Started from a link of its own, which a desktop that another test starts from this build leaves alone.
    ::ScratchFolder programFolder;
    const std::string program = linkedAgent(programFolder);
    testing::ChildProcess agent{{program}, log};
    tools::BusClient client{{addresses.publish, addresses.subscribe}};
};

// A sound server of the kind given with nothing but what the options ask for.
template <testing::SoundServerKind kind = testing::SoundServerKind::PulseAudio>
struct PlainSoundServerOf {
    explicit PlainSoundServerOf(const std::vector<std::string>& nullSinks) : sound(nullSinks, {}, kind) {}
    testing::PrivatePulseAudio sound;
};
using PlainSoundServer = PlainSoundServerOf<>;

}  // namespace kestrane::audioagent::testrig
