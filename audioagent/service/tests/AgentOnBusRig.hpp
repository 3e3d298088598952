#pragma once

// The agent in the test's process on a real bus: a private sound server, a broker on free ports, the agent,
// and a command-line client's participant, created in this order and ended in the reverse one.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <functional>
#include <memory>

namespace kestrane::audioagent::testrig {

struct AgentOnBusRig {
    using SoundServerStep = std::function<void(testing::PrivatePulseAudio&)>;

    // `beforeAgent` adds devices the agent should find; `beforeClient` runs once the agent has started.
    explicit AgentOnBusRig(const SoundServerStep& beforeAgent = {}, const SoundServerStep& beforeClient = {})
    {
        if (beforeAgent) beforeAgent(sound);
        broker = std::make_unique<bustest::BrokerThread>(addresses);
        AudioAgentConfig config;
        config.subscribeAddress = addresses.publish;
        config.publishAddress = addresses.subscribe;
        agent = std::make_unique<ZeroMQAudioAgentImpl>(config);
        agent->start();
        if (beforeClient) beforeClient(sound);
        client = std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
    }

    testing::PrivatePulseAudio sound;
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    std::unique_ptr<bustest::BrokerThread> broker;
    std::unique_ptr<ZeroMQAudioAgentImpl> agent;
    std::unique_ptr<tools::BusClient> client;
};

}  // namespace kestrane::audioagent::testrig
