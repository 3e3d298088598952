#pragma once

// What the content agent meets on a real bus: a broker on free ports, a probe that records every
// message, a participant that plays the audio agent (it answers GetNimbelVersion once told to), and a
// command-line client.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/bus/MessageHandlerBase.hpp"

#include <atomic>
#include <memory>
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

struct StandInPeers {
    StandInPeers()
    {
        audioAgent = std::make_unique<bustest::Participant>(addresses, bustest::participantConfig(bus::SourceType::AudioAgent));
        audioAgent->controller().registerHandler(std::make_unique<EngineVersionHandler>(answeringVersion));
        audioAgent->start();
        client = std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
        bustest::eventually([this] { return audioAgent->controller().isInitialized(); }, std::chrono::seconds(30));
    }

    // Messages the content agent published.
    std::vector<bus::Message> fromAgent(std::string_view type) const
    {
        return probe.received.matching([type](const bus::Message& message) {
            return message.payload.value("type", "") == type && message.payload.value("sourceType", "") == "CDSAgent";
        });
    }

    void sendShutdown(const std::string& reason, nlohmann::json extra = nlohmann::json::object()) const
    {
        extra["reason"] = reason;
        client->publish(bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion},
                                     {{"type", "Shutdown"}, {"id", bus::Uuid::generate().toString()}, {"object", extra}},
                                     {}});
    }

    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    bustest::BusProbe probe{addresses};
    std::atomic<bool> answeringVersion{false};
    std::unique_ptr<bustest::Participant> audioAgent;
    std::unique_ptr<tools::BusClient> client;
};

} // namespace kestrane::cdsa::testrig
