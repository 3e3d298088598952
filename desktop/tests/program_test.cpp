// The Kestrane program as users start it, headless, with no agents in its kit folder (or one that keeps
// crashing): one instance per user, deep links handed over by a second start, refused command lines, the
// orderly end on SIGTERM, the close at an agent's fifth crash and at an agent's error while they start.
#include "AgentError.hpp"
#include "BusTestSupport.hpp"
#include "PrintedBus.hpp"
#include "ProgramFolder.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/services/kit/KitProcess.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/VirtualDisplayServer.hpp"

#include <gtest/gtest.h>
#include <zmq_addon.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <csignal>
#include <fstream>
#include <unistd.h>

namespace kestrane {
namespace program_test {

using namespace std::chrono_literals;
using desktoptest::readText;

class DesktopProgram : public ::testing::Test {
protected:
    DesktopProgram() { desktoptest::configureAnUnansweredContentService(); }

    std::filesystem::path logFile() const { return desktop.logFile(); }
    bool logged(const std::string& text) const { return desktop.logged(text); }
    static bool startedHeadless(const std::filesystem::path& output) {
        return testing::eventually(
            [&] { return readText(output).find("running without windows") != std::string::npos; }, 60s);
    }
    int runAgain(const std::vector<std::string>& arguments) {
        return desktop.run(arguments, folder.path() / "again.log");
    }

    // The program's sound server, never the user's.
    testing::PrivatePulseAudio pulse{{"speakers"}};
    ScratchFolder folder;
    desktoptest::ProgramFolder desktop{folder.path(), folder.path() / "bin"};
    std::filesystem::path program = desktop.program();
};

TEST_F(DesktopProgram, ASecondStartHandsItsDeepLinkToTheFirstAndEnds) {
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    EXPECT_TRUE(testing::eventually([&] { return logged("KestraneAudioAgent not found, skipping"); }));

    EXPECT_EQ(runAgain({"Kestrane://capitals-are-no-link"}), 0);
    EXPECT_EQ(runAgain({"kestrane://login?code=7"}), 0);
    EXPECT_TRUE(testing::eventually([&] { return logged("Server received: kestrane://login…"); }))
        << readText(logFile());
    EXPECT_FALSE(logged("code=7")) << "links carry tokens, which stay out of the log";
    EXPECT_FALSE(logged("capitals-are-no-link"));
    EXPECT_EQ(runAgain({}), 0) << "a plain second start ends at once too";

    EXPECT_EQ(first.stop(SIGTERM, 30s), 0) << readText(output);
}

// As root with a display, a second start hands over to the running copy: the web engine's sandbox, which
// refuses root, is only the running copy's concern.
TEST_F(DesktopProgram, ASecondStartAsRootWithADisplayHandsOverInsteadOfRefusingForTheSandbox) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the sandbox refuses root only";
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    testing::VirtualDisplay display;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string platformBefore = platform != nullptr ? platform : "";
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    const int status = runAgain({"kestrane://login?code=7"});
    ::unsetenv("DISPLAY");
    if (!platformBefore.empty())
        ::setenv("QT_QPA_PLATFORM", platformBefore.c_str(), 1);
    const auto again = readText(folder.path() / "again.log");
    EXPECT_EQ(status, 0) << again;
    EXPECT_EQ(again.find("sandbox"), std::string::npos) << again;
    EXPECT_TRUE(testing::eventually([&] { return logged("Server received: kestrane://login…"); }))
        << readText(logFile());
    EXPECT_EQ(first.stop(SIGTERM, 30s), 0) << readText(output);
}

// A second start needs none of the running instance's settings, and a starter may hand the link over in the
// environment, off the command line every local user can read.
TEST_F(DesktopProgram, ASecondStartWithABrokenSettingOrItsLinkInTheEnvironmentStillHandsTheLinkOver) {
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    const auto received = [&] {
        const auto log = readText(logFile());
        std::size_t count = 0;
        for (auto at = log.find("Server received: kestrane://login"); at != std::string::npos;
             at = log.find("Server received: kestrane://login", at + 1))
            ++count;
        return count;
    };

    ::setenv("KESTRANE_CDS_HOST", "http://plain-text.example", 1);
    EXPECT_EQ(runAgain({"kestrane://login?code=7"}), 0) << readText(folder.path() / "again.log");
    EXPECT_TRUE(testing::eventually([&] { return received() == 1; })) << readText(logFile());
    ::setenv("KESTRANE_CDS_HOST", desktoptest::kUnansweredContentService, 1);

    ::setenv("KESTRANE_DEEP_LINK", "kestrane://login?code=8", 1);
    EXPECT_EQ(runAgain({}), 0) << readText(folder.path() / "again.log");
    ::unsetenv("KESTRANE_DEEP_LINK");
    EXPECT_TRUE(testing::eventually([&] { return received() == 2; })) << readText(logFile());

    EXPECT_EQ(first.stop(SIGTERM, 30s), 0) << readText(output);
}

struct FailingAgent {
    std::string name;
    std::string ending;
    std::string logLine;
};

void PrintTo(const FailingAgent& agent, std::ostream* out) { *out << agent.name; }

class DesktopProgramWithAFailingAgent : public DesktopProgram, public ::testing::WithParamInterface<FailingAgent> {};

// The fifth failure in 300 seconds closes the program with the message, non-zero; the failed starts are
// restarted after growing waits, never at every poll.
TEST_P(DesktopProgramWithAFailingAgent, ClosesTheApplicationAtTheFifthFailure) {
    const auto agent = folder.path() / "bin" / "kit" / "KestraneAudioAgent";
    // A run with an argument is the clean-up after the last failure, not a start.
    std::ofstream(agent) << "#!/bin/sh\n[ $# -eq 0 ] || exit 0\necho started >> '" << (folder.path() / "starts").string()
                         << "'\n"
                         << GetParam().ending << "\n";
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    EXPECT_EQ(first.waitFor(120s), 1) << readText(output);
    EXPECT_NE(readText(output).find("found an internal error and must close"), std::string::npos) << readText(output);
    EXPECT_EQ(readText(output).find("<br/>"), std::string::npos) << "a terminal shows no markup\n" << readText(output);
    EXPECT_TRUE(logged(GetParam().logLine)) << readText(logFile());
    EXPECT_TRUE(logged("Process 'KestraneAudioAgent' crashed 5 times in less than 300 seconds, so the application "
                       "was closed."))
        << readText(logFile());
    const auto starts = readText(folder.path() / "starts");
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 5) << "the fifth failure is not restarted";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopProgramWithAFailingAgent,
    ::testing::Values(FailingAgent{"KeepsCrashing", "kill -KILL $$", "Process 'KestraneAudioAgent' crashed with code"},
                      FailingAgent{"CannotStart", "exit 1",
                                   "Process 'KestraneAudioAgent' ended with status 1 before it joined the bus"}),
    [](const auto& info) { return info.param.name; });

// An audio agent that finds the sound server refusing to make the virtual microphone says so with its status:
// the program shows what to check at once, not an internal error after five starts.
TEST_F(DesktopProgram, ASoundServerThatRefusesTheVirtualMicrophoneIsNamedAsTheCause) {
    const auto agent = folder.path() / "bin" / "kit" / "KestraneAudioAgent";
    std::ofstream(agent) << "#!/bin/sh\n[ $# -eq 0 ] || exit 0\necho started >> '"
                         << (folder.path() / "starts").string() << "'\nexit " << kVirtualMicrophoneRefusedStatus
                         << "\n";
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    EXPECT_EQ(first.waitFor(120s), 1) << readText(output);
    const auto shown = readText(output);
    EXPECT_NE(shown.find("Kestrane's virtual microphone could not be made on this computer's sound server."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("lets programs load its modules"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("internal error"), std::string::npos) << shown;
    EXPECT_EQ(readText(folder.path() / "starts"), "started\n") << "one start: the server would refuse again";
}

// Two participants join the bus as the agents, and the audio agent's device lists never hold the virtual
// microphone: after its message the program ends, instead of staying on without a window to come back to
// and holding the single-instance lock that the message's "start it again" needs.
TEST_F(DesktopProgram, ClosesNonZeroWhenTheVirtualMicrophoneNeverComes) {
    namespace bus = agents::bus;
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    const auto runtime = folder.path() / "run" / "kestrane";
    bustest::BusProbe agents({"ipc://" + (runtime / "bus-pub").string(), "ipc://" + (runtime / "bus-sub").string()});
    const auto joined = [&](const char* type) {
        return bus::Message{{bus::toNumber(bus::Channel::Init), 0, bus::kProtocolVersion},
                            {{"type", "InitComplete"},
                             {"sourceUuid", bus::Uuid::generate().toString()},
                             {"sourceType", type},
                             {"sourceVersion", "0.1.0"}},
                            {}};
    };
    const nlohmann::json devices{
        {"type", "getAudioDevices"},
        {"sourceType", "AudioAgent"},
        {"object", {{"devices", {{{"type", "input"}, {"uniqueDeviceId", "microphone"}, {"name", "Microphone"}}}}}}};
    // Told again until the program ends: a subscriber that has just connected misses what came before.
    EXPECT_TRUE(testing::eventually([&] {
        agents.send(joined("AudioAgent"));
        agents.send(joined("CDSAgent"));
        agents.send(bus::Message{{bus::toNumber(bus::Channel::Responses), 4, bus::kProtocolVersion}, devices, {}});
        return first.waitFor(500ms).has_value();
    }, 90s)) << readText(output);
    EXPECT_EQ(first.poll(), 1) << readText(output);
    EXPECT_NE(readText(output).find("Kestrane's virtual microphone could not be made"), std::string::npos)
        << readText(output);
    const auto again = folder.path() / "again.log";
    testing::ChildProcess second({program.string()}, again);
    EXPECT_TRUE(startedHeadless(again)) << "the lock went with the first: a new start runs\n" << readText(again);
    EXPECT_EQ(second.stop(SIGTERM, 30s), 0) << readText(again);
}

// Two runs of one build (another login, a test beside a developer's run), each in its own runtime folder:
// the second's check for stale agents leaves the first run's agent alone.
TEST_F(DesktopProgram, ASecondRunInAnotherRuntimeFolderLeavesTheFirstRunsAgentsAlone) {
    // An agent that runs until its supervisor goes (it reads the pipe the supervisor holds) and is a
    // program file of its own, as the stale-agent check needs.
    const auto agent = folder.path() / "bin" / "kit" / "KestraneAudioAgent";
    std::filesystem::copy_file("/bin/cat", agent);
    const auto firstOutput = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, firstOutput);
    ASSERT_TRUE(startedHeadless(firstOutput)) << readText(firstOutput);
    ASSERT_TRUE(testing::eventually([&] { return findAgentProcesses(agent).size() == 1; })) << readText(firstOutput);
    const pid_t firstAgent = findAgentProcesses(agent).front();

    const auto otherRuntime = folder.path() / "other-run";
    std::filesystem::create_directories(otherRuntime);
    std::filesystem::permissions(otherRuntime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", otherRuntime.c_str(), 1);
    const auto secondOutput = folder.path() / "second.log";
    testing::ChildProcess second({program.string()}, secondOutput);
    ::setenv("XDG_RUNTIME_DIR", (folder.path() / "run").c_str(), 1);
    ASSERT_TRUE(startedHeadless(secondOutput)) << readText(secondOutput);
    ASSERT_TRUE(testing::eventually([&] { return findAgentProcesses(agent).size() == 2; })) << readText(secondOutput);
    EXPECT_EQ(::kill(firstAgent, 0), 0) << "the first run's agent was ended";
    EXPECT_FALSE(first.poll().has_value()) << readText(firstOutput);

    EXPECT_EQ(second.stop(SIGTERM, 30s), 0) << readText(secondOutput);
    EXPECT_EQ(first.stop(SIGTERM, 30s), 0) << readText(firstOutput);
}

// A content agent with no content service to speak to ends at once, each time: the user is told which
// setting to make, and the program ends without starting it again. (The account service named here keeps the
// built-in local service, which would play both, from standing in.)
TEST_F(DesktopProgram, AContentAgentWithoutItsServiceSettingClosesTheProgramNamingTheSetting) {
    testing::linkProgram(KESTRANE_CDS_AGENT_PROGRAM, folder.path() / "bin" / "kit" / "KestraneCDSAgent");
    ::unsetenv("KESTRANE_CDS_HOST");
    ::setenv("KESTRANE_ACCOUNT_BASE_URL", "https://127.0.0.1:9", 1);
    ::setenv("KESTRANE_CDS_API_KEY", "test", 1);
    ::setenv("KESTRANE_CDS_PARTNER_USER_ID", "test", 1);
    ::setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    EXPECT_EQ(first.waitFor(60s), 1) << readText(output);
    EXPECT_NE(readText(output).find("Kestrane's content agent can't start: KESTRANE_CDS_HOST is not set."),
              std::string::npos)
        << readText(output);
    EXPECT_NE(readText(output).find("Provided configuration is not valid: KESTRANE_CDS_HOST not set"),
              std::string::npos)
        << readText(output);
    EXPECT_TRUE(logged("KestraneCDSAgent cannot start: its settings are incomplete")) << readText(logFile());
    ::unsetenv("KESTRANE_ACCOUNT_BASE_URL");
}

TEST_F(DesktopProgram, AnAgentsErrorBeforeTheAgentsHaveStartedClosesTheProgramWithItsMessage) {
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    ASSERT_TRUE(desktoptest::publishAgentErrorUntil(folder.path() / "run", [&] { return first.poll().has_value(); }, 60s))
        << readText(output);
    EXPECT_EQ(first.poll(), 0);
    EXPECT_NE(readText(output).find("Kestrane can’t connect with its Cds Service. Please check your Internet connection "
                                    "and try again."),
              std::string::npos)
        << readText(output);
}

TEST_F(DesktopProgram, RefusesUnknownOptionsWithItsUsage) {
    EXPECT_EQ(runAgain({"--verbose"}), 2);
    EXPECT_NE(readText(folder.path() / "again.log").find("--boot"), std::string::npos);
}

// As root (a container, CI) the web engine's sandbox cannot start and the web engine would end the process
// from deep inside: the program says what to do before it starts anything.
TEST_F(DesktopProgram, AsRootWithADisplayAndTheWebEnginesSandboxOnSaysWhatToDoAndEnds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets the web engine's sandbox refusal";
    testing::VirtualDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto output = folder.path() / "root.log";
    EXPECT_EQ(desktop.run({}, output), 1);
    EXPECT_EQ(readText(output), "Kestrane runs as root, where its web engine's sandbox cannot start: run it as a normal "
                                "user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run its pages without the sandbox.\n");
    EXPECT_FALSE(std::filesystem::exists(logFile())) << "nothing started";
    ::unsetenv("DISPLAY");
}

// The load the bus is sized for, through the program's own bus: a burst of as many messages at once as a
// participant's queues hold reaches a participant that reads all the time whole, and the program does not
// say that it let messages go.
TEST_F(DesktopProgram, PassesABurstOfTheStatedSizeWholeToAParticipantThatReads) {
    namespace bus = agents::bus;
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    const auto addresses = desktoptest::printedBusAddresses(output);
    ASSERT_TRUE(addresses.has_value()) << readText(output);

    ::zmq::socket_t publisher(bus::busContext(), ::zmq::socket_type::pub);
    publisher.set(::zmq::sockopt::linger, 0);
    publisher.set(::zmq::sockopt::sndhwm, bus::kSocketQueueMessages);
    // A full queue refuses the message instead of losing it unseen, so that a loss is the bus's.
    publisher.set(::zmq::sockopt::xpub_nodrop, true);
    publisher.connect(addresses->subscribe);
    ::zmq::socket_t reader =
        bustest::channelSubscriber(addresses->publish, bus::Channel::Events, bus::kSocketQueueMessages, 100ms);
    const auto header = bus::encodeHeader({bus::toNumber(bus::Channel::Events), 150, bus::kProtocolVersion});
    int refused = 0;
    const auto publish = [&](const std::string& type, int number) {
        const nlohmann::json envelope{{"type", type}, {"number", number}, {"sourceType", "DemoAgent"}};
        if (!publisher.send(::zmq::buffer(header), ::zmq::send_flags::sndmore | ::zmq::send_flags::dontwait)) {
            ++refused;
            return;
        }
        publisher.send(::zmq::buffer(envelope.dump()), ::zmq::send_flags::none);
    };
    std::atomic<int> markers{0};
    std::atomic<int> parts{0};
    std::atomic<bool> reading{true};
    std::thread readerThread([&] {
        std::vector<::zmq::message_t> frames;
        while (reading.load()) {
            frames.clear();
            if (!::zmq::recv_multipart(reader, std::back_inserter(frames)) || frames.size() != 2)
                continue;
            const auto envelope = frames[1].to_string_view();
            if (envelope.find("\"burstPart\"") != std::string_view::npos)
                ++parts;
            else if (envelope.find("\"burstMarker\"") != std::string_view::npos)
                ++markers;
        }
    });
    // Both connections are through once a marker arrives.
    const bool joined = testing::eventually([&] {
        publish("burstMarker", 0);
        return testing::eventually([&] { return markers.load() > 0; }, 200ms);
    }, 60s);

    const int burst = bus::kSocketQueueMessages;
    if (joined) {
        refused = 0;
        for (int number = 0; number < burst; ++number)
            publish("burstPart", number);
        // Waits while messages still come.
        for (int seen = -1; seen != parts.load() && parts.load() < burst;) {
            seen = parts.load();
            testing::eventually([&] { return parts.load() >= burst; }, 10s);
        }
    }
    reading = false;
    readerThread.join();
    ASSERT_TRUE(joined) << readText(output) << readText(logFile());
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(parts.load(), burst);
    EXPECT_FALSE(logged("let bus messages go")) << readText(logFile());
    EXPECT_EQ(first.stop(SIGTERM, 30s), 0) << readText(output);
}

TEST_F(DesktopProgram, AnswersHelpAndVersionAndEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"--help", "--boot"}, {"-h", "--version"}, {"--version", "Kestrane 0.4.96\n"}};
    for (const auto& [option, answer] : cases) {
        const auto output = folder.path() / (option + ".log");
        EXPECT_EQ(desktop.run({option}, output), 0) << option;
        EXPECT_NE(readText(output).find(answer), std::string::npos) << option << ": " << readText(output);
    }
    EXPECT_FALSE(std::filesystem::exists(logFile())) << "nothing started";
    // The usage names the command a user types and what it is.
    EXPECT_EQ(readText(folder.path() / "--help.log")
                  .rfind("Kestrane, the real-time voice changer and soundboard with a virtual microphone.\n"
                         "Usage:\n  kestrane [OPTION...]",
                         0),
              0u)
        << readText(folder.path() / "--help.log");
}

}  // namespace program_test
}  // namespace kestrane
