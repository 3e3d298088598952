// The agent program on a real bus: it joins, answers, and a Shutdown ends it within a second.
#include "AgentProgramRig.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <sysexits.h>

namespace kestrane::audioagent {
namespace agent_shutdown_test {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::uint8_t> voiceFile(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

json objectOf(const agents::bus::Message& message) { return message.payload.value("object", json()); }

using AgentProgramRig = testrig::AgentProgramRig<testrig::PlainSoundServer>;

TEST(AgentProgram, JoinsTheBusAndEndsWithinASecondOfAShutdown) {
    AgentProgramRig rig;
    testing::ChildProcess& agent = rig.agent;
    tools::BusClient& client = rig.client;

    // Answered once the agent is on the bus.
    std::optional<agents::bus::Message> reply;
    for (int attempt = 0; attempt < 60 && !reply; ++attempt)
        reply = client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 500ms);
    ASSERT_TRUE(reply);
    const auto agentId = reply->header.sourceId;
    ASSERT_NE(agentId, 0u);

    client.send("Shutdown", {{"reason", "test"}, {"sourceId", agentId}});
    EXPECT_EQ(agent.waitFor(1s), 0);
}

// What is fine is not logged as an error or a warning: a voice without settings of its own, the volume of a
// sound that is not playing (still answered with the engine's refusal, which the page reads as "ended").
TEST(AgentProgram, LogsNoErrorForAVoiceWithoutSettingsOrTheVolumeOfASoundThatIsNotPlaying) {
    const ::ScratchFolder folder;
    const auto log = folder.path() / "agent.log";
    std::optional<AgentProgramRig> rig(std::in_place, testrig::AgentProgramOptions{}, log);
    ASSERT_TRUE(rig->answeringAgent());
    const auto selected = rig->client.request("selectVoice", {{"id", "cave"}}, {voiceFile("cave.json")}, 20s);
    ASSERT_TRUE(selected);
    EXPECT_FALSE(selected->payload.contains("error")) << selected->payload.dump();
    const auto volume = rig->client.request("updateSoundVolume", {{"id", "nothing-plays"}, {"volume", 0.5}});
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->payload.contains("error")) << volume->payload.dump();
    // Its log is whole once it has ended.
    EXPECT_EQ(rig->agent.stop(SIGTERM, 30s), 0);
    rig.reset();

    std::ifstream file(log);
    bool voiceTold = false;
    for (std::string line; std::getline(file, line);) {
        const bool concerned = line.find("No Parameters") != std::string::npos ||
                               line.find("updateSoundVolume") != std::string::npos ||
                               line.find("sound volume") != std::string::npos;
        voiceTold = voiceTold || line.find("No Parameters") != std::string::npos;
        if (concerned) {
            EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
            EXPECT_EQ(line.find("[warning]"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(voiceTold) << "the voice's lack of settings is still told, at a level that says it is fine";
}

TEST(AgentProgram, ReportsTheSessionsAndTheVoiceInUseWhenItShutsDown) {
    AgentProgramRig rig;
    testing::ChildProcess& agent = rig.agent;
    tools::BusClient& client = rig.client;

    std::optional<agents::bus::Message> reply;
    for (int attempt = 0; attempt < 60 && !reply; ++attempt) {
        reply = client.request("selectVoice", {{"id", "deeper"}}, {voiceFile("deeper.json")}, 500ms);
    }
    ASSERT_TRUE(reply);
    const auto agentId = reply->header.sourceId;
    testing::ChildProcess recorder(
        {"parec", "--device=kestrane_virtual_microphone.monitor", "--client-name=metrics-recorder"});

    // Voices alternate until one is replaced while the agent counts the recorder among its clients.
    const std::vector<std::pair<const char*, const char*>> voices = {{"higher", "higher.json"},
                                                                     {"deeper", "deeper.json"}};
    bool sessionSeen = false;
    for (std::size_t attempt = 0; attempt < 40 && !sessionSeen; ++attempt) {
        const auto& [id, file] = voices[attempt % voices.size()];
        ASSERT_TRUE(client.request("selectVoice", {{"id", id}}, {voiceFile(file)}, 10s));
        const auto unselected = client.waitForEvents("VoiceUnselected", attempt + 1, 5s);
        ASSERT_EQ(unselected.size(), attempt + 1);
        sessionSeen = objectOf(unselected.back())["isAudioSessionActive"].get<bool>();
        if (!sessionSeen)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(sessionSeen);
    const auto starts = client.waitForEvents("AudioSessionStarted", 1, 5s);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(objectOf(starts[0])["clientName"], "metrics-recorder");
    const std::size_t unselectedBefore = client.events("VoiceUnselected").size();
    const std::string lastVoice = objectOf(client.events("voiceSelected").back())["id"];

    client.send("Shutdown", {{"reason", "test"}, {"sourceId", agentId}});
    EXPECT_EQ(agent.waitFor(1s), 0);

    const auto sessions = client.waitForEvents("AudioSessionEnded", 1, 2s);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(objectOf(sessions[0])["clientName"], "metrics-recorder");
    EXPECT_TRUE(objectOf(sessions[0])["isLastSession"].get<bool>());
    EXPECT_GT(objectOf(sessions[0])["duration"].get<std::int64_t>(), 0);
    const auto global = client.waitForEvents("GlobalAudioSessionEnded", 1, 2s);
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(objectOf(global[0])["externalApp"], json::array({"metrics-recorder"}));
    EXPECT_TRUE(objectOf(global[0])["voicesUsed"].size() >= 1u);
    const auto unselected = client.waitForEvents("VoiceUnselected", unselectedBefore + 1, 2s);
    ASSERT_EQ(unselected.size(), unselectedBefore + 1);
    EXPECT_EQ(objectOf(unselected.back())["voiceId"], lastVoice);
    EXPECT_TRUE(objectOf(unselected.back())["isLastEvent"].get<bool>());
}

// The sinks and sources of the sound server that carry the virtual microphone's owner property.
std::size_t devicesMarkedAsOurs(const testing::PrivatePulseAudio& sound) {
    std::size_t count = 0;
    for (const char* kind : {"sinks", "sources"}) {
        const auto listing = sound.folder() / (std::string(kind) + ".txt");
        std::filesystem::remove(listing);  // the run appends to it
        if (testing::ChildProcess::run({"pactl", "list", kind}, listing) != 0)
            throw std::runtime_error("pactl failed");
        std::ifstream file(listing);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (auto at = text.find("kestrane.virtual_microphone.owner"); at != std::string::npos;
             at = text.find("kestrane.virtual_microphone.owner", at + 1)) {
            ++count;
        }
    }
    return count;
}

TEST(AgentProgram, AfterACrashedRunTheNextOnesShutdownLeavesNothingOfTheVirtualMicrophone) {
    AgentProgramRig rig;
    ASSERT_TRUE(rig.answeringAgent());
    ASSERT_EQ(devicesMarkedAsOurs(rig.server.sound), 2u);  // the sink and the microphone source
    rig.agent.stop(SIGKILL);
    ASSERT_EQ(devicesMarkedAsOurs(rig.server.sound), 2u);  // a crash leaves them loaded

    testing::ChildProcess next({rig.program});
    const auto nextId = rig.answeringAgent();
    ASSERT_TRUE(nextId);
    EXPECT_EQ(devicesMarkedAsOurs(rig.server.sound), 2u);  // the old ones replaced by its own
    rig.client.send("Shutdown", {{"reason", "test"}, {"sourceId", *nextId}});
    EXPECT_EQ(next.waitFor(5s), 0);
    EXPECT_EQ(devicesMarkedAsOurs(rig.server.sound), 0u);
}

// The other run's own environment: a runtime folder and a bus of its own, for the programs started while it
// lives.
class OtherRun {
public:
    OtherRun() {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("KESTRANE_BROKER_PUB_ADDRESS", bus_.publish.c_str(), 1);
        setenv("KESTRANE_BROKER_SUB_ADDRESS", bus_.subscribe.c_str(), 1);
    }
    ~OtherRun() { before_.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", before_.c_str(), 1); }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;

    std::filesystem::path log() const { return folder_.file("agent.log"); }
    std::string logText() const {
        std::ifstream file(log());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    const std::string before_ = std::getenv("XDG_RUNTIME_DIR") != nullptr ? std::getenv("XDG_RUNTIME_DIR") : "";
    const ::ScratchFolder folder_;
    const std::filesystem::path runtime_ = folder_.file("run");
    const bustest::BusAddresses bus_ = bustest::BusAddresses::onFreePorts();
};

bool serverLists(const std::filesystem::path& folder, const std::string& sink) {
    const auto listing = folder / "sinks.txt";
    testing::ChildProcess::run({"pactl", "list", "short", "sinks"}, listing);
    std::ifstream file(listing);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return text.find(sink + "\t") != std::string::npos;
}

// Two runs of one user on one sound server, each with a runtime folder and a bus of its own: the second
// refuses to start, in words and with the status the desktop knows, and leaves the first run's virtual
// microphone to it.
template <testing::SoundServerKind kind>
void expectASecondRunToRefuseTheFirstRunsVirtualMicrophone() {
    testrig::AgentProgramRig<testrig::PlainSoundServerOf<kind>> rig({{"speakers"}, true});
    ASSERT_TRUE(rig.answeringAgent());
    const OtherRun other;
    testing::ChildProcess second({rig.program}, other.log());
    EXPECT_EQ(second.waitFor(60s), std::optional<int>(EX_UNAVAILABLE)) << other.logText();
    EXPECT_NE(other.logText().find("Another Kestrane run feeds the virtual microphone"), std::string::npos)
        << other.logText();
    EXPECT_TRUE(rig.client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 10s)) << "the first run is gone";
}

TEST(AgentProgram, ASecondRunOnTheSameSoundServerRefusesToFeedTheFirstRunsVirtualMicrophone) {
    expectASecondRunToRefuseTheFirstRunsVirtualMicrophone<testing::SoundServerKind::PulseAudio>();
}

TEST(AgentProgram, ASecondRunOnTheSamePipeWireServerRefusesToFeedTheFirstRunsVirtualMicrophone) {
    expectASecondRunToRefuseTheFirstRunsVirtualMicrophone<testing::SoundServerKind::PipeWire>();
}

// Both runs waiting for their sound server (as at log-on): the one that makes the virtual microphone first
// keeps it, and the other, finding it fed by that run once it connects, ends with the same status. The first
// run is held stopped until the other has made the devices, so that the order is the test's.
TEST(AgentProgram, ARunWhoseSoundServerComesWithAnotherRunsVirtualMicrophoneEndsWithTheSameStatus) {
    AgentProgramRig rig({{"speakers"}, true});
    ASSERT_TRUE(rig.answeringAgent());
    rig.server.sound.stop();
    ASSERT_EQ(::kill(rig.agent.pid(), SIGSTOP), 0);
    std::optional<int> status;
    {
        const OtherRun other;
        testing::ChildProcess second({rig.program}, other.log());
        rig.server.sound.restart();
        const bool made = testing::eventually(
            [&] { return serverLists(rig.server.sound.folder(), std::string(VirtualAudioDevice::sinkName)); }, 60s);
        ::kill(rig.agent.pid(), SIGCONT);
        ASSERT_TRUE(made) << other.logText();
        status = rig.agent.waitFor(60s);
        EXPECT_FALSE(second.poll().has_value())
            << "the run that made the virtual microphone ended: " << other.logText();
    }
    EXPECT_EQ(status, std::optional<int>(EX_UNAVAILABLE));
}

// The processes whose streams play into the virtual microphone's sink, by their process ids.
std::set<std::string> processesFeedingTheVirtualMicrophone(const std::filesystem::path& folder) {
    const auto sinks = folder / "sinks.txt";
    const auto inputs = folder / "sink-inputs.txt";
    testing::ChildProcess::run({"pactl", "list", "short", "sinks"}, sinks);
    testing::ChildProcess::run({"pactl", "list", "sink-inputs"}, inputs);
    // Built in steps: GCC 12 warns falsely (-Warray-bounds) about a temporary string added to in one expression.
    std::string column = "\t";
    column += VirtualAudioDevice::sinkName;
    column += '\t';
    std::string sinkIndex;
    std::ifstream sinkList(sinks);
    for (std::string line; std::getline(sinkList, line);) {
        if (line.find(column) != std::string::npos)
            sinkIndex = line.substr(0, line.find('\t'));
    }
    std::set<std::string> feeding;
    std::ifstream inputList(inputs);
    bool intoTheSink = false;
    for (std::string line; std::getline(inputList, line);) {
        const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (text.rfind("Sink Input #", 0) == 0)
            intoTheSink = false;
        else if (text.rfind("Sink: ", 0) == 0)
            intoTheSink = !sinkIndex.empty() && text.substr(6) == sinkIndex;
        else if (intoTheSink && text.rfind("application.process.id = \"", 0) == 0)
            feeding.insert(text.substr(26, text.size() - 27));
    }
    return feeding;
}

// Two runs started in the same moment, each with a runtime folder and a bus of its own, on one sound server:
// exactly one makes and feeds the virtual microphone, and the other ends with the status of a run that found
// another. The server is held stopped while both start, so that both come to it at once.
template <testing::SoundServerKind kind>
void expectExactlyOneOfTwoRunsStartedAtOnceToFeedTheVirtualMicrophone() {
    testing::PrivatePulseAudio server({"speakers"}, {}, kind);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const ::ScratchFolder programFolder;
    const auto program = AgentProgramRig::linkedAgent(programFolder);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const pid_t process : server.audioProcesses())
            ASSERT_EQ(::kill(process, SIGSTOP), 0);
        std::vector<std::unique_ptr<OtherRun>> runs;
        std::vector<std::unique_ptr<testing::ChildProcess>> agents;
        for (int run = 0; run < 2; ++run) {
            runs.push_back(std::make_unique<OtherRun>());
            agents.push_back(std::make_unique<testing::ChildProcess>(std::vector<std::string>{program},
                                                                     runs.back()->log()));
        }
        std::this_thread::sleep_for(500ms);  // both wait for the server's answer
        for (const pid_t process : server.audioProcesses())
            ASSERT_EQ(::kill(process, SIGCONT), 0);
        const auto logs = [&] { return runs[0]->logText() + "\n----\n" + runs[1]->logText(); };
        std::optional<std::size_t> ended;
        testing::eventually(
            [&] {
                for (std::size_t run = 0; run < agents.size(); ++run) {
                    if (agents[run]->poll().has_value())
                        ended = run;
                }
                return ended.has_value();
            },
            30s);
        ASSERT_TRUE(ended.has_value()) << "both runs go on: " << logs();
        EXPECT_EQ(agents[*ended]->poll(), std::optional<int>(EX_UNAVAILABLE)) << logs();
        auto& kept = *agents[1 - *ended];
        EXPECT_FALSE(kept.poll().has_value()) << "both runs ended: " << logs();
        EXPECT_EQ(processesFeedingTheVirtualMicrophone(server.folder()),
                  std::set<std::string>{std::to_string(kept.pid())})
            << logs();
        EXPECT_EQ(kept.stop(SIGTERM, 10s), 0);
        agents.clear();
        while (!runs.empty())
            runs.pop_back();  // each gives back the environment from before it
    }
}

TEST(AgentProgram, OfTwoRunsStartedAtOnceOnOneSoundServerExactlyOneFeedsTheVirtualMicrophone) {
    expectExactlyOneOfTwoRunsStartedAtOnceToFeedTheVirtualMicrophone<testing::SoundServerKind::PulseAudio>();
}

TEST(AgentProgram, OfTwoRunsStartedAtOnceOnOnePipeWireServerExactlyOneFeedsTheVirtualMicrophone) {
    expectExactlyOneOfTwoRunsStartedAtOnceToFeedTheVirtualMicrophone<testing::SoundServerKind::PipeWire>();
}

// A sound server that loads no modules for its clients cannot be given the virtual microphone: the agent says
// so, and ends with the status by which the desktop names that cause instead of starting it again.
TEST(AgentProgram, ASoundServerThatRefusesToLoadModulesEndsItWithItsOwnStatus) {
    testing::PrivatePulseAudio refusing({}, {}, testing::SoundServerKind::PulseAudio, {"--disallow-module-loading"});
    const auto bus = bustest::BusAddresses::onFreePorts();
    setenv("KESTRANE_BROKER_PUB_ADDRESS", bus.publish.c_str(), 1);
    setenv("KESTRANE_BROKER_SUB_ADDRESS", bus.subscribe.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const ::ScratchFolder run;
    const auto program = AgentProgramRig::linkedAgent(run);
    const auto log = run.file("agent.log");
    testing::ChildProcess agent({program}, log);
    const auto status = agent.waitFor(60s);
    const auto text = [&] {
        std::ifstream file(log);
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    EXPECT_EQ(status, std::optional<int>(EX_NOPERM)) << text();
    EXPECT_NE(text().find("Can't create the virtual microphone (module-null-sink)"), std::string::npos) << text();
}

}  // namespace agent_shutdown_test
}  // namespace kestrane::audioagent
