#pragma once

// What the content agent meets on a real bus: a broker on free ports, a probe that records every
// message, a participant that plays the audio agent (it answers GetNimbelVersion once told to), and a
// command-line client, which joins as the desktop: the one participant whose Shutdown the agent obeys.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/bus/MessageHandlerBase.hpp"

#include <algorithm>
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

    std::optional<bus::Message> handle(const bus::Message& request) override {
        if (!answering_.load())
            return std::nullopt;
        return bus::Message{
            {bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
            {{"type", "GetNimbelVersion"}, {"id", request.payload.value("id", "")}, {"object", {{"version", "3.6.1"}}}},
            {}};
    }
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "GetNimbelVersion"}; }

private:
    const std::atomic<bool>& answering_;
};

struct StandInPeers {
    StandInPeers() {
        audioAgent =
            std::make_unique<bustest::Participant>(addresses, bustest::participantConfig(bus::SourceType::AudioAgent));
        audioAgent->controller().registerHandler(std::make_unique<EngineVersionHandler>(answeringVersion));
        audioAgent->start();
        client =
            std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
        bustest::eventually([this] { return audioAgent->controller().isInitialized(); }, std::chrono::seconds(30));
    }

    // Messages the content agent published.
    std::vector<bus::Message> fromAgent(std::string_view type) const {
        return probe.received.matching([type](const bus::Message& message) {
            return message.payload.value("type", "") == type && message.payload.value("sourceType", "") == "CDSAgent";
        });
    }

    // Whether an answer of answerType to one of the agent's requestType requests went by.
    bool agentWasAnswered(std::string_view requestType, std::string_view answerType) const {
        const auto requests = fromAgent(requestType);
        return !probe.received
                    .matching([&](const bus::Message& message) {
                        if (message.payload.value("type", "") != answerType)
                            return false;
                        for (const auto& request : requests) {
                            if (request.payload.value("id", "") == message.payload.value("id", "-"))
                                return true;
                        }
                        return false;
                    })
                    .empty();
    }

    // The agent knows of a desktop that joined before it only once the broker has told it, after its
    // own handshake.
    bool agentKnowsEarlierParticipants() const {
        return agentWasAnswered("GetInitializedAgents", "GetInitializedAgents");
    }

    // Whether the broker named that desktop in an answer to the agent.
    bool agentWasToldOfDesktop(std::uint32_t desktopId) const {
        const auto requests = fromAgent("GetInitializedAgents");
        return !probe.received
                    .matching([&](const bus::Message& answer) {
                        if (answer.header.channel != bus::toNumber(bus::Channel::Responses) ||
                            answer.payload.value("type", "") != "GetInitializedAgents")
                            return false;
                        const bool toAgent = std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
                            return request.payload.value("id", "") == answer.payload.value("id", "-");
                        });
                        const auto named = answer.payload.dump().find("\"sourceId\":" + std::to_string(desktopId));
                        return toAgent && named != std::string::npos;
                    })
                    .empty();
    }

    // The desktop joins again, so that an agent that has not joined yet learns of it from the handshake.
    void desktopJoinsAgain() {
        client.reset();
        client =
            std::make_unique<tools::BusClient>(tools::BusClient::Addresses{addresses.publish, addresses.subscribe});
    }

    static bus::Message shutdown(std::uint32_t sender, const std::string& reason,
                                 nlohmann::json extra = nlohmann::json::object()) {
        extra["reason"] = reason;
        return bus::Message{
            {bus::toNumber(bus::Channel::Commands), sender, bus::kProtocolVersion},
            {{"type", "Shutdown"}, {"id", bus::Uuid::generate().toString()}, {"sourceType", "UI"}, {"object", extra}},
            {}};
    }

    // From the desktop.
    void sendShutdown(const std::string& reason, nlohmann::json extra = nlohmann::json::object()) const {
        client->publish(shutdown(0, reason, std::move(extra)));
    }

    // The id the broker gave a participant, read from a command of its that the probe hears.
    std::uint32_t idOf(tools::BusClient& participant) const {
        const auto id = participant.send("GetVolumeGain", nlohmann::json::object());
        const auto copies = [&] {
            return probe.received.matching(
                [&](const bus::Message& message) { return message.payload.value("id", "") == id; });
        };
        return bustest::eventually([&] { return !copies().empty(); }, std::chrono::seconds(30))
                   ? copies().front().header.sourceId
                   : 0;
    }

    // From a participant that completed the handshake, but not as the desktop, and from an id no one was
    // given; both claim to be the desktop.
    static constexpr std::uint32_t kUnknownSenderId = 4321;
    void sendForeignShutdowns(const std::string& reason) {
        if (!otherAgent) {
            otherAgent = std::make_unique<bustest::Participant>(
                addresses, bustest::participantConfig(bus::SourceType::DemoAgent,
                                                      [this](std::uint32_t id) { otherAgentId = id; }));
            otherAgent->start();
            bustest::eventually([this] { return otherAgentId.load() != 0; }, std::chrono::seconds(30));
        }
        otherAgent->reactor().send(shutdown(otherAgentId.load(), reason));
        probe.send(shutdown(kUnknownSenderId, reason));
    }

    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    bustest::BusProbe probe{addresses};
    std::atomic<bool> answeringVersion{false};
    std::unique_ptr<bustest::Participant> audioAgent;
    std::unique_ptr<tools::BusClient> client;
    std::atomic<std::uint32_t> otherAgentId{0};
    std::unique_ptr<bustest::Participant> otherAgent;
};

}  // namespace kestrane::cdsa::testrig
