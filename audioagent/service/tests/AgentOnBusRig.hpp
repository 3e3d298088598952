#pragma once

// The agent in the test's process on a real bus: a broker on free ports, the agent, and a command-line
// client's participant, created in this order and ended in the reverse one. The sound server the agent
// uses is the test's own, made before the rig.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"

#include <memory>

namespace kestrane::audioagent::testrig {

struct AgentOnBusRig {
    AgentOnBusRig()
    {
        AudioAgentConfig config;
        config.subscribeAddress = addresses.publish;
        config.publishAddress = addresses.subscribe;
        agent = std::make_unique<ZeroMQAudioAgentImpl>(config);
        agent->start();
        client = std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
    }

    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    std::unique_ptr<ZeroMQAudioAgentImpl> agent;
    std::unique_ptr<tools::BusClient> client;
};

}  // namespace kestrane::audioagent::testrig
