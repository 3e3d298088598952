#pragma once

// The agent in the test's process on a real bus: a broker on free ports, the agent, and a command-line
// client's participant, created in this order and ended in the reverse one. The sound server the agent
// uses is the test's own, made before the rig.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace kestrane::audioagent::testrig {

struct AgentOnBusRig {
    // A machine busy with other tests may hold the sanitised audio callbacks up beyond the product's
    // threshold; the watchdog's reaction has tests of its own, which ask for the product's.
    static constexpr StreamWatchdogConfig patientWatchdog{10000, 300};
    // No content agent joins these tests: a request for content waits this long for one before it is
    // answered with the error.
    static constexpr std::chrono::seconds contentWait{3};

    // `streamOnStart`: the agent streams the default devices at once, as `make run` has it.
    explicit AgentOnBusRig(bool streamOnStart = false, StreamWatchdogConfig watchdog = patientWatchdog) {
        AudioAgentConfig config;
        config.streamOnStart = streamOnStart;
        config.subscribeAddress = addresses.publish;
        config.publishAddress = addresses.subscribe;
        config.streamWatchdog = watchdog;
        config.contentTimeout = contentWait;
        agent = std::make_unique<ZeroMQAudioAgentImpl>(config);
        agent->start();
        client =
            std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
        awaitAgentJoined();
    }

    // The agent drops commands that reach it before its own handshake ends, and on a busy machine the
    // client's handshake can end first.
    void awaitAgentJoined() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (agent->sourceId() == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the agent did not join the bus");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    std::unique_ptr<ZeroMQAudioAgentImpl> agent;
    std::unique_ptr<tools::BusClient> client;
};

}  // namespace kestrane::audioagent::testrig
