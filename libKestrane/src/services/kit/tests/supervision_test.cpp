// The supervisor with the real agents: start-up, a crash of the audio agent, and the exit path.
#include "OfflineAccounts.hpp"
#include "QtTestLoop.hpp"
#include "RealAgents.hpp"
#include "VirtualMicrophoneTone.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
namespace bus = agents::bus;

std::size_t countEvents(const bustest::BusProbe& probe, std::string_view type,
                        const std::function<bool(const nlohmann::json&)>& matches) {
    return probe.received
        .matching([&](const bus::Message& message) {
            return message.header.channel == bus::toNumber(bus::Channel::Events) &&
                   bus::textMember(message.payload, "type") == type &&
                   matches(message.payload.value("object", nlohmann::json()));
        })
        .size();
}

std::size_t voiceSelections(const bustest::BusProbe& probe, const std::string& id) {
    return countEvents(probe, "voiceSelected",
                       [&](const nlohmann::json& object) { return bus::textMember(object, "id") == id; });
}

std::size_t mutesTold(const bustest::BusProbe& probe) {
    return countEvents(probe, "MuteMicStateChanged",
                       [](const nlohmann::json& object) { return object.value("enabled", false); });
}

// Nothing but silence on the virtual microphone, after what the sound server held from before.
::testing::AssertionResult virtualMicrophoneSilent(const std::filesystem::path& folder) {
    const auto samples = audioagent::testrig::recordVirtualMicrophone(folder);
    const std::size_t buffered = audioagent::testrig::kRecordingRate / 4;
    if (samples.size() <= buffered + audioagent::testrig::kRecordingRate / 2)
        return ::testing::AssertionFailure() << "only " << samples.size() << " samples recorded";
    const auto loudest = std::max_element(samples.begin() + static_cast<std::ptrdiff_t>(buffered), samples.end(),
                                          [](float a, float b) { return std::abs(a) < std::abs(b); });
    if (std::abs(*loudest) >= 1e-4F) {
        return ::testing::AssertionFailure() << "a sample of " << *loudest << " at " << (loudest - samples.begin())
                                             << " of " << samples.size();
    }
    return ::testing::AssertionSuccess();
}

// The example voice "higher" lifts the pitch by 1.4.
constexpr double kHigherTone = kittest::RealAgents::kToneHz * 1.4;

bus::Message selectVoiceCommand(const std::filesystem::path& voiceFile, const std::string& id) {
    std::ifstream in(voiceFile, std::ios::binary);
    bus::RawDataPart document{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    nlohmann::json payload{{"type", "selectVoice"},
                           {"object", {{"id", id}}},
                           {"rawDataInfo", {{{"index", std::size_t{0}}, {"size", document.size()}}}}};
    return bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, payload, {document}};
}

std::vector<std::string> commandsSeen(const bustest::BusProbe& probe) {
    std::vector<std::string> types;
    for (const auto& message : probe.received.matching([](const bus::Message& message) {
             return message.header.channel == bus::toNumber(bus::Channel::Commands);
         })) {
        const auto type = bus::textMember(message.payload, "type");
        if (type == "CloseAudioSessions" || type == "Shutdown")
            types.push_back(type);
    }
    return types;
}

TEST(Supervision, AgentsComeUpOnceAKilledAudioAgentComesBackWithItsVoiceAndSwitchesAndTheExitEndsEverything) {
    kittest::qtApplication();
    kittest::RealAgents rig;
    const auto settings = rig.settings();
    auto busService =
        std::make_shared<BusService>(settings.bus, 0, kittest::offlineAccounts(rig.folder.path() / "accounts"));
    std::unique_ptr<bustest::BusProbe> probe;
    std::vector<float> progress;
    int completions = 0;
    qint64 audioAgentPid = 0;
    qint64 contentAgentPid = 0;
    {
        KitService kit(busService, settings);
        busService->start();
        probe = std::make_unique<bustest::BusProbe>(rig.addresses);
        QObject::connect(&kit, &KitService::notifyProgress, [&](float value) { progress.push_back(value); });
        QObject::connect(&kit, &KitService::initComplete, [&] { ++completions; });
        kit.start();
        ASSERT_TRUE(kittest::processEventsUntil([&] { return completions == 1; }, 120s)) << rig.sound.log();
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0F);

        auto selectHigher = selectVoiceCommand(sourceTree() / "voices/higher.json", "higher");
        busService->sendBusMessage(selectHigher);
        ASSERT_TRUE(kittest::processEventsUntil([&] { return voiceSelections(*probe, "higher") == 1; }, 60s));
        EXPECT_TRUE(audioagent::testrig::toneHeardWithin(rig.folder.path(), kHigherTone, 30s));
        busService->sendMessage({{"type", "EnableMuteMic"}, {"object", {{"enabled", true}}}},
                                bus::toNumber(bus::Channel::Commands));
        ASSERT_TRUE(kittest::processEventsUntil([&] { return mutesTold(*probe) == 1; }, 30s));
        EXPECT_TRUE(virtualMicrophoneSilent(rig.folder.path()));

        audioAgentPid = kit.agent(0).processId();
        contentAgentPid = kit.agent(1).processId();
        ASSERT_EQ(::kill(static_cast<pid_t>(audioAgentPid), SIGKILL), 0);
        EXPECT_TRUE(kittest::processEventsUntil([&] { return voiceSelections(*probe, "higher") == 2; }, 60s))
            << "the restarted agent did not get the voice it had";
        EXPECT_TRUE(kittest::processEventsUntil([&] { return mutesTold(*probe) == 2; }, 60s))
            << "the restarted agent did not get the mute it had";
        // The restarted agent streamed unmuted from its start until the mute came back, and a sound server
        // under load may still deliver some of that: the voice must be gone within a bound.
        EXPECT_TRUE(testing::eventually([&] { return bool(virtualMicrophoneSilent(rig.folder.path())); }, 15s))
            << "the restarted agent is not muted: " << virtualMicrophoneSilent(rig.folder.path()).message();
        busService->sendMessage({{"type", "EnableMuteMic"}, {"object", {{"enabled", false}}}},
                                bus::toNumber(bus::Channel::Commands));
        EXPECT_TRUE(audioagent::testrig::toneHeardWithin(rig.folder.path(), kHigherTone, 30s))
            << "the restarted agent does not stream through the voice";
        EXPECT_NE(kit.agent(0).processId(), audioAgentPid);
        EXPECT_EQ(kit.agent(1).processId(), contentAgentPid) << "the content agent was not to restart";
        audioAgentPid = kit.agent(0).processId();
        kittest::processEventsUntil([] { return false; }, 500ms);
        EXPECT_EQ(completions, 1);
    }
    EXPECT_TRUE(kittest::processEventsUntil(
        [&] {
            return commandsSeen(*probe) == std::vector<std::string>{"CloseAudioSessions", "Shutdown"};
        },
        5s));
    for (const auto pid : {audioAgentPid, contentAgentPid})
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "agent " << pid << " still runs";
    probe.reset();
    for (const auto& address : {rig.addresses.publish, rig.addresses.subscribe}) {
        const int port = std::stoi(address.substr(address.rfind(':') + 1));
        EXPECT_TRUE(bustest::canListenOn(port)) << address;
    }
}

// A call recording from the virtual microphone while the audio agent crashes and the supervisor starts
// another: it hears the voice or silence throughout, never the real microphone, and the voice again after.
TEST(Supervision, ARecordingProgramNeverHearsTheRealMicrophoneThroughACrashOfTheAudioAgent) {
    constexpr int rate = audioagent::testrig::kRecordingRate;
    kittest::qtApplication();
    kittest::RealAgents rig;
    const auto settings = rig.settings();
    auto busService =
        std::make_shared<BusService>(settings.bus, 0, kittest::offlineAccounts(rig.folder.path() / "accounts"));
    KitService kit(busService, settings);
    busService->start();
    bustest::BusProbe probe(rig.addresses);
    int completions = 0;
    QObject::connect(&kit, &KitService::initComplete, [&] { ++completions; });
    kit.start();
    ASSERT_TRUE(kittest::processEventsUntil([&] { return completions == 1; }, 120s)) << rig.sound.log();
    auto selectHigher = selectVoiceCommand(sourceTree() / "voices/higher.json", "higher");
    busService->sendBusMessage(selectHigher);
    ASSERT_TRUE(kittest::processEventsUntil([&] { return voiceSelections(probe, "higher") == 1; }, 60s));
    ASSERT_TRUE(audioagent::testrig::toneHeardWithin(rig.folder.path(), kHigherTone, 30s));

    const auto recording = rig.folder.path() / "call.f32";
    testing::ChildProcess call({"parecord", "-d", audioagent::testrig::kVirtualMicrophoneSource, "--raw",
                                "--format=float32le", "--channels=1", "--rate=" + std::to_string(rate),
                                "--latency-msec=20", recording.string()});
    const auto recordedAtLeast = [&](std::size_t samples) {
        return kittest::processEventsUntil([&] { return audioagent::testrig::floatsIn(recording).size() >= samples; },
                                           30s);
    };
    ASSERT_TRUE(recordedAtLeast(rate));
    ASSERT_EQ(::kill(static_cast<pid_t>(kit.agent(0).processId()), SIGKILL), 0);
    ASSERT_TRUE(kittest::processEventsUntil([&] { return voiceSelections(probe, "higher") == 2; }, 60s))
        << "the restarted agent did not get the voice it had";
    ASSERT_TRUE(recordedAtLeast(audioagent::testrig::floatsIn(recording).size() + 3 * rate));
    call.stop(SIGINT);

    const auto samples = audioagent::testrig::floatsIn(recording);
    // On a loaded machine a late block makes the playback splice the voice's tone: the period the splice
    // stretches puts up to a third of the voice's level at the microphone's pitch into a 50 ms stretch, as much
    // as a leak of a few milliseconds would. So the microphone counts as heard where two of its periods come in
    // a row (alone, for 9 ms or more), or where its pitch comes at seven tenths of the voice's level or more
    // (mixed into the voice; the voice keeps the microphone's level). 50 ms stretches: the pitch voice's grains
    // put passing side tones near the microphone's in shorter ones.
    constexpr std::size_t stretch = rate / 20;
    // Over the second before the crash, in stretches: the voice's pitch is a little off its nominal one.
    double voiceLevel = 0.0;
    for (std::size_t start = 0; start + stretch <= static_cast<std::size_t>(rate); start += stretch)
        voiceLevel = std::max(voiceLevel, dsp::testing::windowedAmplitude(samples, start, stretch, kHigherTone, rate));
    const long alone = dsp::testing::firstPeriodsInARow(samples, kittest::RealAgents::kToneHz, rate, 2);
    const long mixedIn =
        dsp::testing::firstStretchWithTone(samples, kittest::RealAgents::kToneHz, rate, stretch, 0.7 * voiceLevel);
    const auto at = [&](long sample) { return std::to_string(static_cast<double>(sample) / rate) + " s"; };
    EXPECT_LT(alone, 0) << "the real microphone alone at " << at(alone) << " of "
                        << at(static_cast<long>(samples.size()));
    EXPECT_LT(mixedIn, 0) << "the real microphone in the voice at " << at(mixedIn) << " of "
                          << at(static_cast<long>(samples.size())) << " (the voice's level " << voiceLevel << ")";
    EXPECT_TRUE(audioagent::testrig::carriesTone(samples, kHigherTone)) << "the voice did not come back";
}

}  // namespace
}  // namespace kestrane
