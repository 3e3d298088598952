/*
 * Runs the audio device service against a scripted bus and a test sound server, and checks how it
 * looks for the virtual microphone and handles the default microphone. A test makes the service
 * through its rig, then either scripts the bus's answers or emits the bus's signals itself, and
 * reads the outcome from the rig's counters, the recorded messages and the captured log. The sound
 * server has to be in its starting state before makeService, because the service notes the default
 * source when it is made. A check, and each front-end request once answered, stays finished until
 * resetConnections arms it again.
 */
#include "BusTestSupport.hpp"
#include "ServiceRig.hpp"
#include "kestrane/services/appsession/AppSession.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace vad_service_test {

using nlohmann::json;
using vadtest::device;
using vadtest::ServiceRig;
using vadtest::SoundServerRig;
using vadtest::virtualMicrophone;

const json kUserMicrophone = device("usermic", "Built-in Microphone", "input", true);
const json kHeadset = device("headset", "Headset Microphone", "input", true);
const json kVirtualSink = device(SoundServerRig::virtualSink(), "Kestrane Virtual Microphone Feed", "output");
// An input whose name contains the virtual feed's, so neither its type nor a partial name match
// may make it pass for the virtual microphone.
const json kVirtualMonitor =
    device(SoundServerRig::virtualSink() + ".monitor", "Monitor of Kestrane Virtual Microphone Feed", "input");

json originalDefaultAnswer(const json& devices) {
    return {{"type", "GetOriginalDefaultMicrophone"}, {"object", {{"devices", devices}}}};
}

// One device list and what a single check must make of it; the list is also what the session must
// hold afterwards.
struct ScanCase {
    const char* name;
    json list;
    bool found;
    json remembered;  // the default device the service reports afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScanCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ScanCase& scan, std::ostream* out) { *out << scan.name; }

class DeviceListScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(DeviceListScan, FindsTheVirtualMicrophoneAndRemembersTheDefaultBeforeIt) {
    ServiceRig rig;
    rig.makeService();
    // Just one answer is scripted, so a second request stays open and the message count stops at
    // two.
    rig.bus.answers = {GetParam().list};
    rig.service->requestAudioDevices();
    ASSERT_EQ(rig.bus.sent.size(), 1U);
    EXPECT_EQ(rig.bus.sent[0].first, json::parse(R"({"type":"getAudioDevices","object":{"appVersion":"0.4.96"}})"));
    EXPECT_EQ(rig.bus.sent[0].second, 4U) << "on Commands";

    if (GetParam().found) {
        ASSERT_TRUE(rig.waitFor([&] { return rig.installed == 1; }));
        EXPECT_EQ(rig.bus.sent.size(), 1U);
    } else {
        // No answer is scripted for the retry, so the check waits there.
        ASSERT_TRUE(rig.waitFor([&] { return rig.bus.sent.size() == 2; }));
        EXPECT_EQ(rig.bus.sent[1], rig.bus.sent[0]);
        EXPECT_EQ(rig.installed, 0);
    }
    EXPECT_EQ(rig.notInstalled, 0);
    EXPECT_EQ(AppSession::instance().devicesInfo(), GetParam().list) << "the session knows the devices";
    // The remembered device can't be read directly, so it is taken from the answer to the front
    // end.
    emit rig.actions.getOriginalDefaultMicrophone();
    ASSERT_EQ(rig.bus.frontEnd.size(), 1U);
    EXPECT_EQ(rig.bus.frontEnd[0].kind, rendeval::MessageKind::AppMessage);
    EXPECT_EQ(rig.bus.frontEnd[0].payload, originalDefaultAnswer(GetParam().remembered));
}

// The scan keeps the latest default input seen before the virtual microphone. In
// TheLastOfTwoDefaults usermic is replaced by headset, so headset is remembered; in
// VirtualMicrophoneFirst usermic comes too late and the result is an empty object. A default is
// remembered even when the virtual microphone is not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceListScan,
    ::testing::Values(
        ScanCase{"VirtualMicrophoneFirst", json::array({virtualMicrophone(), kUserMicrophone}), true, json::object()},
        ScanCase{"DefaultBeforeTheVirtualMicrophone", json::array({kUserMicrophone, virtualMicrophone()}), true,
                 kUserMicrophone},
        ScanCase{"TheLastOfTwoDefaults", json::array({kUserMicrophone, kVirtualSink, kHeadset, virtualMicrophone()}),
                 true, kHeadset},
        ScanCase{"RecordsWithoutTheirFields",
                 json::array({json::object(), json{{"deviceName", "Kestrane Virtual Microphone"}}, virtualMicrophone()}),
                 true, json::object()},
        ScanCase{"OnlyTheVirtualOutput", json::array({kVirtualSink}), false, json::object()},
        ScanCase{"TheMonitorThatSharesItsName", json::array({kVirtualSink, kVirtualMonitor}), false, json::object()},
        ScanCase{"ADefaultButNoVirtualMicrophone", json::array({kVirtualSink, kUserMicrophone}), false,
                 kUserMicrophone},
        ScanCase{"Empty", json::array(), false, json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualAudioDeviceService, ACheckEndsWithOneSignalAndAResetArmsTheNext) {
    ServiceRig rig;
    rig.makeService();
    // The empty first list causes one retry and the second list ends the check, which makes two
    // requests and one installed signal.
    rig.bus.answers = {json::array(), json::array({virtualMicrophone()})};
    rig.service->requestAudioDevices();
    ASSERT_TRUE(rig.waitFor([&] { return rig.installed == 1; }));
    EXPECT_EQ(rig.bus.sent.size(), 2U);

    // Lists asked for by others reach the bus service's signal too.
    emit rig.bus.audioDevicesReceived(json::array({virtualMicrophone()}));
    // The check is already over, so neither a list with the virtual microphone nor one without it
    // may count.
    emit rig.bus.audioDevicesReceived(json::array());
    EXPECT_EQ(rig.installed, 1);

    // Two resets in a row must still leave a single listener, so that the one list that follows
    // raises the count from 1 to 2.
    rig.service->resetConnections();
    rig.service->resetConnections();
    rig.bus.answers = {json::array({virtualMicrophone()})};
    rig.service->requestAudioDevices();
    ASSERT_TRUE(rig.waitFor([&] { return rig.installed == 2; }));
    EXPECT_EQ(rig.notInstalled, 0);
}

// An agent without a sound server answers with an error: asked again while it waits, once at a time, and the
// virtual microphone found once it lists it; given up on only after a minute of such answers.
TEST(VirtualAudioDeviceService, AsksAgainWhileTheAgentHasNoSoundServerAndGivesUpOnlyAfterItsBound) {
    ServiceRig rig;
    rig.makeService();
    for (int answer = 0; answer < 3; ++answer)
        emit rig.bus.audioDevicesUnavailable("Can't list the audio devices: no sound server");
    // The test itself has requested nothing, so the one message is the service's own question,
    // shared by all three errors.
    ASSERT_TRUE(rig.waitFor([&] { return rig.bus.sent.size() == 1U; }));
    // The condition is never true, so events run for two whole retry intervals, long enough for a
    // surplus question to show.
    kittest::processEventsUntil([] { return false; }, 2 * VADService::retryInterval);
    EXPECT_EQ(rig.bus.sent.size(), 1U) << "one question at a time";
    EXPECT_EQ(rig.notInstalled, 0);
    emit rig.bus.audioDevicesReceived(json::array({virtualMicrophone()}));
    EXPECT_EQ(rig.installed, 1);

    rig.service->resetConnections();
    // Sends one answer more than serverWaitLimit, with no events processed in between, so the
    // number of answers decides here and not the time passed.
    for (int answer = 0; answer <= VADService::serverWaitLimit; ++answer)
        emit rig.bus.audioDevicesUnavailable("Can't list the audio devices: no sound server");
    EXPECT_EQ(rig.notInstalled, 1);
}

class UnreadableDeviceList : public ::testing::TestWithParam<json> {};

// Each case breaks the list differently: an element that is no object, a text where a flag
// belongs, a numeric id, an object in place of the array, and null.
TEST_P(UnreadableDeviceList, IsReportedAndTheServiceGoesOnListening) {
    ServiceRig rig;
    rig.makeService();
    bustest::LogCapture log;
    emit rig.bus.audioDevicesReceived(GetParam());
    EXPECT_EQ(log.count("Crash-report event: [VADService::onAudioDevicesReceived]: Unhandled exception"), 1U);
    EXPECT_EQ(rig.installed, 0);

    // No reset comes before this list, so it is heard only if the exception left the connection in
    // place.
    emit rig.bus.audioDevicesReceived(json::array({virtualMicrophone()}));
    EXPECT_EQ(rig.installed, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDeviceList,
                         ::testing::Values(json::array({5}),
                                           json::array({{{"type", "input"}, {"defaultDevice", "yes"}}}),
                                           json::array({{{"uniqueDeviceId", 3}, {"type", "input"}}}),
                                           json{{"devices", json::array()}}, json()));

TEST(VirtualAudioDeviceService, AnswersTheOriginalDefaultOnceUntilReset) {
    ServiceRig rig;
    rig.makeService();
    emit rig.actions.getOriginalDefaultMicrophone();
    emit rig.actions.getOriginalDefaultMicrophone();
    ASSERT_EQ(rig.bus.frontEnd.size(), 1U);
    // No list has come yet, so the answer carries an empty object as the device.
    EXPECT_EQ(rig.bus.frontEnd[0].payload, originalDefaultAnswer(json::object()));

    // The list arrives before the reset, so the second answer also shows that a reset keeps the
    // remembered device.
    emit rig.bus.audioDevicesReceived(json::array({kHeadset, virtualMicrophone()}));
    rig.service->resetConnections();
    emit rig.actions.getOriginalDefaultMicrophone();
    ASSERT_EQ(rig.bus.frontEnd.size(), 2U);
    EXPECT_EQ(rig.bus.frontEnd[1].payload, originalDefaultAnswer(kHeadset));
}

TEST(VirtualAudioDeviceService, MakesTheVirtualMicrophoneTheDefaultAndPutsTheStartsBackAtItsEnd) {
    ServiceRig rig;
    // Has to exist before the request, or setting the default fails and nothing is answered.
    rig.server.addVirtualMicrophone();
    rig.makeService();

    emit rig.actions.setDefaultMicrophone();
    EXPECT_EQ(rig.server.defaultSource(), SoundServerRig::virtualSource());
    ASSERT_EQ(rig.bus.frontEnd.size(), 1U);
    EXPECT_EQ(rig.bus.frontEnd[0].kind, rendeval::MessageKind::AppMessage);
    EXPECT_EQ(rig.bus.frontEnd[0].payload, json::parse(R"({"type":"SetDefaultMicrophone","object":{}})"));

    // Moves the default away so that a second, unwanted handling of the request would be visible.
    rig.server.setDefaultSource("speakers.monitor");
    emit rig.actions.setDefaultMicrophone();
    EXPECT_EQ(rig.bus.frontEnd.size(), 1U) << "answered once until reset";
    EXPECT_EQ(rig.server.defaultSource(), "speakers.monitor");

    // Destroying the service restores the default found when it was made, not speakers.monitor,
    // which is current at this point.
    rig.service.reset();
    EXPECT_EQ(rig.server.defaultSource(), SoundServerRig::userMicrophone);
}

TEST(VirtualAudioDeviceService, WithoutTheVirtualMicrophoneEachRequestIsReportedAndNotAnswered) {
    ServiceRig rig;
    rig.makeService();
    bustest::LogCapture log;
    const std::string report = "Crash-report event: VAD - Default microphone not set: Failed to set VAD as default "
                               "communications device (error code '5')";
    emit rig.actions.setDefaultMicrophone();
    emit rig.actions.setDefaultMicrophone();
    EXPECT_EQ(log.count(report), 2U);
    EXPECT_TRUE(rig.bus.frontEnd.empty());
    EXPECT_EQ(rig.server.defaultSource(), SoundServerRig::userMicrophone);

    // A failed request doesn't use up the single answer, so the next one succeeds without a reset.
    rig.server.addVirtualMicrophone();
    emit rig.actions.setDefaultMicrophone();
    EXPECT_EQ(rig.bus.frontEnd.size(), 1U);
}

TEST(VirtualAudioDeviceService, MadeWithoutASoundServerItHasNoDefaultToPutBack) {
    ServiceRig rig;
    // Stopped while the service is made, so that it can't read a default; the different default
    // set later must then survive its destruction.
    rig.server.pulse.stop();
    rig.makeService();
    rig.server.pulse.restart();
    rig.server.setDefaultSource("speakers.monitor");
    // Capturing starts after the service is made, so the report counted below comes from its end.
    bustest::LogCapture log;

    rig.service.reset();
    EXPECT_EQ(rig.server.defaultSource(), "speakers.monitor");
    EXPECT_EQ(log.count("Crash-report event: VAD - set device as default: Failed to set default communications "
                        "device (error code '5')"),
              1U);
}

}  // namespace vad_service_test
}  // namespace kestrane
