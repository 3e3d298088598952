// Key binds' actions against the real audio agent: the agent program streaming on start from a private
// sound server whose microphone hears a steady 220 Hz tone, a broker on free ports, and the desktop's bus
// service through which the actions send, as the key-binds service has them.
#include "AgentProgramRig.hpp"
#include "DesktopSoundServer.hpp"
#include "OfflineAccounts.hpp"
#include "QtTestLoop.hpp"
#include "kestrane/services/keybinds/Actions.hpp"
#include "kestrane/services/kit/BusService.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kestrane::keybind {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using audioagent::testrig::kTestToneHz;

// The example voice "higher" lifts the pitch by this ratio.
constexpr double kHigher = kTestToneHz * 1.4;

std::vector<std::uint8_t> voiceFile(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool silent(const std::vector<float>& samples) {
    // What the sound server still held from before the switch.
    const std::size_t buffered = audioagent::testrig::kRecordingRate / 4;
    return samples.size() > buffered + audioagent::testrig::kRecordingRate / 2 &&
           std::all_of(samples.begin() + buffered, samples.end(), [](float sample) { return std::abs(sample) < 1e-4F; });
}

// The last state a signal carried, once it has carried `count`.
bool lastState(QSignalSpy& spy, int count) {
    EXPECT_TRUE(kittest::processEventsUntil([&] { return spy.count() >= count; }, 30s)) << "no state told";
    return !spy.isEmpty() && spy.last().at(0).toBool();
}

TEST(KeyBindActionsWithTheAgent, TogglesSwitchTheAgentAndTheSoundFollows) {
    kittest::qtApplication();
    audioagent::testrig::AgentProgramRig<audioagent::testrig::DesktopSoundServer> rig({{"speakers", "microphone_feed"}, true});
    ASSERT_TRUE(rig.answeringAgent());
    const auto folder = rig.server.sound.folder();
    ASSERT_TRUE(rig.server.toneHeardWithin(60s));
    const auto selected = rig.client.request("selectVoice", {{"id", "higher"}}, {voiceFile("higher.json")}, 30s);
    ASSERT_TRUE(selected && !selected->payload.contains("error"));
    ASSERT_TRUE(rig.server.toneHeardWithin(30s, kHigher));

    BusService bus({rig.addresses.publish, rig.addresses.subscribe}, 0, kittest::offlineAccounts(folder / "accounts"));
    bus.start();
    ASSERT_TRUE(kittest::processEventsUntil([&] { return bus.isInitialized(); }, 60s));
    Actions actions(&bus);
    const auto record = [&](const std::string& source = audioagent::testrig::kVirtualMicrophoneSource) {
        return audioagent::testrig::recordVirtualMicrophone(folder, 1500ms, source);
    };

    // The mute toggle's answer and the agent's event both arrive as the mute status.
    QSignalSpy mute(&bus, &IBusService::notifyIsMicMutedStatus);
    Action muteKey{Interaction::OnPress, Command::MuteMic, {{"actionType", "async"}}};
    actions.execute(muteKey);
    EXPECT_TRUE(lastState(mute, 2));
    EXPECT_TRUE(silent(record())) << "the mute key leaves the voice on the virtual microphone";
    actions.execute(muteKey);
    EXPECT_FALSE(lastState(mute, 4));
    EXPECT_TRUE(audioagent::testrig::carriesTone(record(), kHigher)) << "the mute key does not bring the voice back";

    QSignalSpy voiceChanger(&bus, &IBusService::voiceChangerStateChanged);
    Action voiceChangerKey{Interaction::OnPress, Command::ToggleVoiceChanger, {{"actionType", "async"}}};
    actions.execute(voiceChangerKey);
    EXPECT_FALSE(lastState(voiceChanger, 1));
    EXPECT_TRUE(audioagent::testrig::carriesTone(record(), kTestToneHz)) << "the microphone is not heard unchanged";
    actions.execute(voiceChangerKey);
    EXPECT_TRUE(lastState(voiceChanger, 2));
    EXPECT_TRUE(audioagent::testrig::carriesTone(record(), kHigher));

    QSignalSpy hearMyself(&bus, &IBusService::hearMyselfStateChanged);
    Action hearMyselfKey{Interaction::OnPress, Command::ToggleHearMyself, {{"actionType", "async"}}};
    actions.execute(hearMyselfKey);
    EXPECT_TRUE(lastState(hearMyself, 1));
    EXPECT_TRUE(audioagent::testrig::carriesTone(record("speakers.monitor"), kHigher)) << "hear myself is not heard";
    actions.execute(hearMyselfKey);
    EXPECT_FALSE(lastState(hearMyself, 2));

    // The background sounds' binds carry their target.
    QSignalSpy background(&bus, &IBusService::notifyBackgroundSoundsStateChanged);
    for (const bool target : {false, true}) {
        Action backgroundKey{Interaction::OnPress, Command::EnableBackgroundSounds, {{"enabled", target}}};
        actions.execute(backgroundKey);
        EXPECT_EQ(lastState(background, target ? 2 : 1), target);
    }
}

}  // namespace
}  // namespace kestrane::keybind
