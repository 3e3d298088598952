#include "BusTestSupport.hpp"
#include "ServiceRig.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace vad_retries_test {

using nlohmann::json;

// Alone in its program: the retries are the process's, and this test uses them all.
TEST(VirtualAudioDeviceRetries, TwentyRetriesForTheWholeProcessThenEveryCheckGivesUp) {
    vadtest::ServiceRig rig;
    rig.makeService();
    bustest::LogCapture log;
    rig.bus.answers.assign(21, json::array({vadtest::device("usermic", "Built-in Microphone", "input", true)}));
    rig.service->requestAudioDevices();
    ASSERT_TRUE(rig.waitFor([&] { return rig.notInstalled == 1; }));
    EXPECT_EQ(rig.bus.sent.size(), 21U) << "the first request and 20 retries";
    EXPECT_EQ(rig.installed, 0);
    // The sound server answers, so the virtual microphone could have been made.
    EXPECT_EQ(log.count("Crash-report event: Driver not found - VAD not showing up: After 20 retries of 500ms"), 1U);

    // Giving up dropped the bus service's connections: later lists go unheard until a reset.
    emit rig.bus.audioDevicesReceived(json::array());
    EXPECT_EQ(rig.notInstalled, 1);

    rig.service->resetConnections();
    rig.bus.answers = {json::array()};
    rig.service->requestAudioDevices();
    ASSERT_TRUE(rig.waitFor([&] { return rig.notInstalled == 2; }));
    EXPECT_EQ(rig.bus.sent.size(), 22U) << "no retry is left";

    // A later check without a sound server names the other cause.
    rig.server.pulse.stop();
    rig.service->resetConnections();
    emit rig.bus.audioDevicesReceived(json::array());
    EXPECT_EQ(rig.notInstalled, 3);
    EXPECT_EQ(log.count("Crash-report event: Driver not found - VAD process not detected: After 20 retries of 500ms"),
              1U);
}

}  // namespace vad_retries_test
}  // namespace kestrane
