#pragma once

// The real KestraneCDSAgent process on a real bus: a broker on free ports, a probe that records every
// message, a participant that plays the audio agent (it answers GetNimbelVersion once told to), and a
// command-line client. The agent's settings come from the environment and a -c configuration.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::cdsa::testrig {

namespace bus = agents::bus;

// The audio agent's side of the version question.
class EngineVersionHandler final : public bus::MessageHandlerBase {
public:
    explicit EngineVersionHandler(const std::atomic<bool>& answering) : answering_(answering) {}

    std::optional<bus::Message> handle(const bus::Message& request) override
    {
        if (!answering_.load()) return std::nullopt;
        return bus::Message{{bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
                            {{"type", "GetNimbelVersion"}, {"id", request.payload.value("id", "")}, {"object", {{"version", "3.6.1"}}}},
                            {}};
    }
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "GetNimbelVersion"}; }

private:
    const std::atomic<bool>& answering_;
};

// Sets the agent's settings in this process's environment, which the child inherits.
inline void provideAgentSettings(const ScratchFolder& scratch)
{
    setenv("KESTRANE_CDS_API_KEY", "test-api-key", 1);
    setenv("KESTRANE_CDS_PARTNER_USER_ID", "test-partner", 1);
    setenv("KESTRANE_CDS_HOST", "https://content.invalid", 1);
    setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
    unsetenv("KSTR_CDSA_DOWNLOAD_PATH");
}

inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct AgentProcessRig {
    AgentProcessRig()
    {
        provideAgentSettings(scratch);
        audioAgent = std::make_unique<bustest::Participant>(addresses, bustest::participantConfig(bus::SourceType::AudioAgent));
        audioAgent->controller().registerHandler(std::make_unique<EngineVersionHandler>(answeringVersion));
        audioAgent->start();
        client = std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
        bustest::eventually([this] { return audioAgent->controller().isInitialized(); }, std::chrono::seconds(30));
    }

    nlohmann::json configuration() const
    {
        return {{"brokerPubAddress", addresses.publish},
                {"brokerSubAddress", addresses.subscribe},
                {"downloadPath", downloadFolder()},
                {"numberOfRequestsThreads", 2}};
    }
    std::string downloadFolder() const { return scratch.file("cache"); }
    std::filesystem::path logFile() const { return scratch.path() / "agent.log"; }

    void startAgent()
    {
        agent = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{KESTRANE_CDS_AGENT_PROGRAM, "-c", configuration().dump()}, logFile());
    }

    // Messages the agent itself published.
    std::vector<bus::Message> fromAgent(std::string_view type) const
    {
        return probe.received.matching([type](const bus::Message& message) {
            return message.payload.value("type", "") == type && message.payload.value("sourceType", "") == "CDSAgent";
        });
    }

    void sendShutdown(const std::string& reason) const
    {
        client->publish(bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion},
                                     {{"type", "Shutdown"}, {"id", bus::Uuid::generate().toString()}, {"object", {{"reason", reason}}}},
                                     {}});
    }

    ScratchFolder scratch;
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    bustest::BusProbe probe{addresses};
    std::atomic<bool> answeringVersion{false};
    std::unique_ptr<bustest::Participant> audioAgent;
    std::unique_ptr<tools::BusClient> client;
    std::unique_ptr<testing::ChildProcess> agent;
};

} // namespace kestrane::cdsa::testrig
