// The presence check against the desktop's real bus service, a broker on free TCP ports and a stand-in audio
// agent whose subscription to commands reaches the broker late.
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "OfflineAccounts.hpp"
#include "ServiceRig.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace vad_on_the_bus_test {

namespace bus = agents::bus;
using nlohmann::json;
using namespace std::chrono_literals;

// Answers getAudioDevices with a list holding the virtual microphone, as the audio agent does once it runs it.
class DevicesHandler : public bus::MessageHandlerBase {
public:
    std::optional<bus::Message> handle(const bus::Message& request) override {
        return bus::Message{{bus::toNumber(bus::Channel::Responses), 0, bus::kProtocolVersion},
                            {{"type", "getAudioDevices"},
                             {"id", request.payload.value("id", "")},
                             {"object", {{"devices", json::array({vadtest::virtualMicrophone()})}}}},
                            {}};
    }
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "getAudioDevices"}; }
};

// The desktop asks for the devices the moment the broker lists the audio agent, which may not hear commands
// yet: a question it did not hear is asked again until it is answered.
TEST(VirtualAudioDeviceOnTheBus, AQuestionTheAudioAgentDidNotHearIsAskedAgain) {
    kittest::qtApplication();
    QCoreApplication::setApplicationVersion("0.4.96");
    const vadtest::SoundServerRig server;
    const auto addresses = bustest::BusAddresses::onFreePorts();
    const bustest::BrokerThread broker(addresses);
    const ScratchFolder accounts;
    BusService desktop({addresses.publish, addresses.subscribe}, 0, kittest::offlineAccounts(accounts.path()));
    desktop.start();
    ASSERT_TRUE(kittest::processEventsUntil([&] { return desktop.isInitialized(); }));
    bustest::BusProbe probe(addresses);
    const auto fromDesktop = [&](std::string_view type) {
        return probe.received.matching([type](const bus::Message& message) {
            return message.header.channel == bus::toNumber(bus::Channel::Commands) &&
                   message.payload.value("type", "") == type && message.payload.value("sourceType", "") == "UI";
        });
    };
    // Once the probe hears the desktop's commands.
    ASSERT_TRUE(bustest::eventually([&] {
        desktop.sendMessage({{"type", "hello"}}, bus::toNumber(bus::Channel::Commands));
        return !fromDesktop("hello").empty();
    }));

    bustest::Participant agent(
        addresses, bustest::participantConfig(bus::SourceType::AudioAgent),
        {bus::Channel::Responses, bus::Channel::Init, bus::Channel::Errors, bus::Channel::Events});
    agent.controller().registerHandler(std::make_unique<DevicesHandler>());
    agent.start();
    vadtest::MicrophoneActions actions;
    VADService service(&desktop, &actions);
    int installed = 0;
    QObject::connect(&service, &VADService::vadInstalled, [&installed] { ++installed; });
    service.requestAudioDevices();
    // Gone past the agent, which hears no command yet.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return !fromDesktop("getAudioDevices").empty(); }));
    agent.listenTo(bus::Channel::Commands);

    EXPECT_TRUE(kittest::processEventsUntil([&] { return installed == 1; }, 20s));
}

}  // namespace vad_on_the_bus_test
}  // namespace kestrane
