// Agent processes on small shell programs the test writes into a kit folder of its own.
#include "BusTestSupport.hpp"
#include "QtTestLoop.hpp"
#include "kestrane/services/kit/KitProcess.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ProgramLink.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

namespace kestrane {
namespace kit_process_test {

using namespace std::chrono_literals;

// A program "KestraneAudioAgent" that notes each start in a file beside it, then runs `body`.
std::filesystem::path writeAgent(const ScratchFolder& folder, const std::string& body) {
    const auto path = folder.path() / "KestraneAudioAgent";
    std::ofstream(path) << "#!/bin/sh\necho started >> '" << (folder.path() / "starts").string() << "'\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

int starts(const ScratchFolder& folder) {
    std::ifstream in(folder.path() / "starts");
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Every test here needs the application first: a process started before it exists never reports its end.
KitProcessSettings settingsFor(const ScratchFolder& folder) {
    kittest::qtApplication();
    KitProcessSettings settings;
    settings.kitFolder = folder.path();
    settings.exitWait = 300ms;
    settings.firstRestartDelay = 10ms;
    return settings;
}

struct Ending {
    std::string name;
    std::string body;
    // The agent had joined the bus: from then on only a crash is a failure.
    bool joined;
    bool restarted;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class AgentEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(AgentEnding, OnlyACrashOrAFailedStartIsRestarted) {
    ScratchFolder folder;
    writeAgent(folder, GetParam().body);
    KitProcess agent("AudioAgent", settingsFor(folder));
    agent.start({});
    if (GetParam().joined)
        agent.markJoined();
    if (GetParam().restarted) {
        EXPECT_TRUE(kittest::processEventsUntil([&] { return starts(folder) >= 2; })) << starts(folder);
        agent.setRespawnEnabled(false);
    } else {
        ASSERT_TRUE(
            kittest::processEventsUntil([&] { return starts(folder) == 1 && agent.state() == QProcess::NotRunning; }));
        // An orderly end is final: give a wrong restart the time a right one takes.
        kittest::processEventsUntil([&] { return starts(folder) > 1; }, 500ms);
        EXPECT_EQ(starts(folder), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AgentEnding,
                         ::testing::Values(Ending{"ExitZero", "exit 0", true, false},
                                           Ending{"ExitWithAnError", "exit 3", true, false},
                                           Ending{"Terminated", "kill -TERM $$", true, false},
                                           Ending{"Killed", "kill -KILL $$", true, true},
                                           Ending{"Aborted", "kill -ABRT $$", true, true},
                                           Ending{"ExitZeroBeforeJoining", "exit 0", false, true},
                                           Ending{"ExitWithAnErrorBeforeJoining", "exit 3", false, true},
                                           Ending{"TerminatedBeforeJoining", "kill -TERM $$", false, false}),
                         [](const auto& info) { return info.param.name; });

struct Spacing {
    std::string name;
    std::chrono::seconds between;
    bool limitReached;
};

void PrintTo(const Spacing& spacing, std::ostream* out) { *out << spacing.name; }

class CrashWindow : public ::testing::TestWithParam<Spacing> {};

TEST_P(CrashWindow, TheFifthCrashInsideThreeHundredSecondsGivesUp) {
    ScratchFolder folder;
    writeAgent(folder, "kill -KILL $$");
    auto settings = settingsFor(folder);
    auto now = std::chrono::steady_clock::time_point();
    settings.clock = [&] { return now += GetParam().between; };
    KitProcess agent("AudioAgent", settings);
    int limitSignals = 0;
    QObject::connect(&agent, &KitProcess::respawnLimitReached, [&] { ++limitSignals; });
    agent.start({});
    if (GetParam().limitReached) {
        ASSERT_TRUE(kittest::processEventsUntil([&] { return limitSignals == 1; }));
        kittest::processEventsUntil([&] { return starts(folder) > 5; }, 300ms);
        EXPECT_EQ(starts(folder), 5) << "the fifth crash is not restarted";
        EXPECT_FALSE(agent.respawnEnabled());
    } else {
        EXPECT_TRUE(kittest::processEventsUntil([&] { return starts(folder) >= 10; }));
        agent.setRespawnEnabled(false);
        EXPECT_EQ(limitSignals, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CrashWindow,
                         ::testing::Values(Spacing{"AllAtOnce", 0s, true}, Spacing{"SeventyFourApart", 74s, true},
                                           // The first crash is exactly 300 s old at the fifth: it is dropped.
                                           Spacing{"SeventyFiveApart", 75s, false}),
                         [](const auto& info) { return info.param.name; });

// A sound server that refuses the agent's devices, a content service left unconfigured: the agent ends at
// every start, and would be started again at every poll for ever.
TEST(KitProcess, AStartThatFailsCountsAsACrashAndTheRestartsSpaceOut) {
    ScratchFolder folder;
    writeAgent(folder, "exit 1");
    auto settings = settingsFor(folder);
    settings.firstRestartDelay = 100ms;
    KitProcess agent("AudioAgent", settings);
    int limitSignals = 0;
    QObject::connect(&agent, &KitProcess::respawnLimitReached, [&] { ++limitSignals; });
    bustest::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    agent.start({});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return limitSignals == 1; }, 30s)) << starts(folder);
    // Four waits, each twice the one before.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms + 200ms + 400ms + 800ms);
    // The supervisor's poll asks it to start all the while: it is given up on.
    agent.start({});
    kittest::processEventsUntil([&] { return starts(folder) > 5; }, 300ms);
    EXPECT_EQ(starts(folder), 5);
    EXPECT_EQ(log.count("error Process 'KestraneAudioAgent' ended with status 1 before it joined the bus"), 5u);
    EXPECT_EQ(log.count("error Process 'KestraneAudioAgent' crashed 5 times in less than 300 seconds"), 1u);
}

// An agent that says why it cannot start: its settings are incomplete, or (the audio agent) another run feeds
// the virtual microphone.
struct CannotStart {
    const char* name;
    int status;
    void (KitProcess::*signal)();
};

class AgentThatCannotStart : public ::testing::TestWithParam<CannotStart> {};

TEST_P(AgentThatCannotStart, IsNotStartedAgainAndSaysWhy) {
    ScratchFolder folder;
    writeAgent(folder, "exit " + std::to_string(GetParam().status));
    KitProcess agent("AudioAgent", settingsFor(folder));
    int told = 0;
    QObject::connect(&agent, GetParam().signal, [&] { ++told; });
    agent.start({});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return told == 1; }));
    agent.start({});
    kittest::processEventsUntil([&] { return starts(folder) > 1; }, 300ms);
    EXPECT_EQ(starts(folder), 1);
    EXPECT_FALSE(agent.respawnEnabled());
}

INSTANTIATE_TEST_SUITE_P(Table, AgentThatCannotStart,
                         ::testing::Values(CannotStart{"SettingsIncomplete", kAgentSettingsMissingStatus,
                                                       &KitProcess::settingsMissing},
                                           CannotStart{"VirtualMicrophoneInUse", kVirtualMicrophoneInUseStatus,
                                                       &KitProcess::virtualMicrophoneInUse},
                                           CannotStart{"VirtualMicrophoneRefused", kVirtualMicrophoneRefusedStatus,
                                                       &KitProcess::virtualMicrophoneRefused}),
                         [](const auto& info) { return std::string(info.param.name); });

// Its sound server came after it and with another run's virtual microphone: it ends once it has joined the bus,
// and is not started again either.
TEST(KitProcess, AnAudioAgentThatFindsAnotherRunsVirtualMicrophoneLaterIsNotStartedAgain) {
    ScratchFolder folder;
    writeAgent(folder, "exit " + std::to_string(kVirtualMicrophoneInUseStatus));
    KitProcess agent("AudioAgent", settingsFor(folder));
    int told = 0;
    QObject::connect(&agent, &KitProcess::virtualMicrophoneInUse, [&] { ++told; });
    agent.start({});
    agent.markJoined();  // before the event loop hands over its end
    ASSERT_TRUE(kittest::processEventsUntil([&] { return told == 1; }));
    EXPECT_FALSE(agent.respawnEnabled());
}

TEST(KitProcess, AMissingProgramIsSkipped) {
    ScratchFolder folder;
    KitProcess agent("CDSAgent", settingsFor(folder));
    agent.start({});
    EXPECT_EQ(agent.state(), QProcess::NotRunning);
    EXPECT_EQ(agent.executablePath(), folder.path() / "KestraneCDSAgent");
}

TEST(KitProcess, AnAgentThatIgnoresTheEndIsKilledAfterThreeSeconds) {
    ScratchFolder folder;
    writeAgent(folder, "trap '' TERM INT\nwhile :; do sleep 1; done");
    auto settings = settingsFor(folder);
    settings.exitWait = KitProcessSettings{}.exitWait;
    bustest::LogCapture log;
    qint64 pid = 0;
    {
        KitProcess agent("AudioAgent", settings);
        agent.start({});
        ASSERT_TRUE(agent.waitForStarted(5000));
        pid = agent.processId();
    }
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the agent still runs";
    EXPECT_EQ(log.count("error KestraneAudioAgent did not shutdown in less than 3000ms"), 1u);
    EXPECT_EQ(log.count("Crash-report event: 'KestraneAudioAgent' shutdown : "), 1u);
}

// An agent running `sleep 60`, ended by the test (not a crash to restart) when it goes.
struct SleepingAgent {
    explicit SleepingAgent(KitProcessSettings settings) : process("AudioAgent", std::move(settings)) {
        process.start({"60"});
    }
    ~SleepingAgent() {
        process.setRespawnEnabled(false);
        process.kill();
        process.waitForFinished(5000);
    }
    KitProcess process;
};

TEST(StaleAgents, OnlyThisUsersCopiesOfTheSameProgramFileAreEnded) {
    ScratchFolder folder;
    const auto program = writeAgent(folder, "exec sleep 60");
    // The same name in another folder is another program.
    ScratchFolder elsewhere;
    const auto namesake = writeAgent(elsewhere, "exec sleep 60");
    // Run as the programs themselves (not through sh), so their /proc/<pid>/exe is the file.
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file("/bin/sleep", namesake, std::filesystem::copy_options::overwrite_existing);
    testing::ChildProcess stale({program.string(), "60"});
    testing::ChildProcess other({namesake.string(), "60"});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return findAgentProcesses(program).size() == 1; }));
    EXPECT_EQ(findAgentProcesses(program), std::vector<pid_t>{stale.pid()});

    SleepingAgent sleeping(settingsFor(folder));
    auto& agent = sleeping.process;
    EXPECT_EQ(stale.waitFor(5s), 128 + SIGKILL);
    EXPECT_EQ(other.poll(), std::nullopt) << "a namesake was ended";
    ASSERT_TRUE(agent.waitForStarted(5000));
    EXPECT_EQ(findAgentProcesses(program), std::vector<pid_t>{static_cast<pid_t>(agent.processId())});
}

// A second run of the same build (another login, another runtime folder, a test on ports of its own) starts
// its agents from the same file: only the agents of this run's bus are left over from it.
TEST(StaleAgents, AnotherRunsAgentsOfTheSameProgramFileKeepRunning) {
    ScratchFolder folder;
    const auto program = folder.path() / "KestraneAudioAgent";
    std::filesystem::copy_file("/bin/sleep", program);
    const auto startedFor = [&](const std::string& runtime) {
        return std::vector<std::string>{"/usr/bin/env",
                                        "KESTRANE_BROKER_PUB_ADDRESS=ipc://" + runtime + "/kestrane/bus-pub",
                                        "KESTRANE_BROKER_SUB_ADDRESS=ipc://" + runtime + "/kestrane/bus-sub",
                                        program.string(), "60"};
    };
    testing::ChildProcess leftOver(startedFor("/run/user/this"));
    testing::ChildProcess otherRun(startedFor("/run/user/other"));
    ASSERT_TRUE(kittest::processEventsUntil([&] { return findAgentProcesses(program).size() == 2; }));

    auto settings = settingsFor(folder);
    settings.environment.insert("KESTRANE_BROKER_PUB_ADDRESS", "ipc:///run/user/this/kestrane/bus-pub");
    settings.environment.insert("KESTRANE_BROKER_SUB_ADDRESS", "ipc:///run/user/this/kestrane/bus-sub");
    SleepingAgent sleeping(settings);
    auto& agent = sleeping.process;
    EXPECT_EQ(leftOver.waitFor(5s), 128 + SIGKILL);
    ASSERT_TRUE(agent.waitForStarted(5000));
    EXPECT_EQ(otherRun.poll(), std::nullopt) << "another run's agent was ended";
}

// The desktop's kit folder links to the build's agent, and a test that runs that agent beside a test that
// starts the desktop would lose it to the desktop's stale-agent check; started from a link of its own, it
// runs another file.
TEST(StaleAgents, AProgramStartedFromItsOwnLinkOutlivesADesktopThatStartsTheBuildsFile) {
    ScratchFolder build;
    const auto program = build.path() / "KestraneAudioAgent";
    std::filesystem::copy_file("/bin/sleep", program);
    ScratchFolder kit;
    std::filesystem::create_symlink(program, kit.path() / "KestraneAudioAgent");
    ScratchFolder own;
    const auto link = own.path() / "KestraneAudioAgent";
    testing::linkProgram(program, link);
    testing::ChildProcess fromBuild({program.string(), "60"});
    testing::ChildProcess fromLink({link.string(), "60"});
    // Each runs its own file once both have started.
    ASSERT_TRUE(kittest::processEventsUntil([&] {
        return findAgentProcesses(program).size() == 1 && findAgentProcesses(link).size() == 1;
    })) << "processes running the build's file: "
        << findAgentProcesses(program).size();

    SleepingAgent sleeping(settingsFor(kit));
    auto& agent = sleeping.process;
    EXPECT_EQ(fromBuild.waitFor(5s), 128 + SIGKILL);
    ASSERT_TRUE(agent.waitForStarted(5000));
    EXPECT_EQ(fromLink.poll(), std::nullopt) << "the test's own agent was ended";
}

}  // namespace kit_process_test
}  // namespace kestrane
