// The Kestrane program signed in against the stand-in account service over HTTPS: a sign-in code from a
// login link, the token answered to an agent's request on the bus, kept across a restart in the sealed
// cache, and gone after a logout; the signed-in user's collections on the stand-in content service, which
// the program reaches with the content agent's settings.
#include "BusTestSupport.hpp"
#include "PrintedBus.hpp"
#include "ProgramFolder.hpp"
#include "ServerCertificates.hpp"
#include "StandInAccountService.hpp"
#include "StandInContentService.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace kestrane {
namespace program_sign_in_test {

using namespace std::chrono_literals;
using desktoptest::readText;
namespace bus = agents::bus;

// Each test gets its own folder, servers and credentials, but no program until it calls start().
// The folder outlives stop(), so a later start() in the same test finds what the earlier run
// saved.
class SignedInProgram : public ::testing::Test {
protected:
    // The members below are already built when this body runs. It must finish the files and the
    // environment before start(), because the program is launched with them.
    SignedInProgram() {
        std::filesystem::create_directories(folder.path() / "content");
        server.start();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const auto secretFile = folder.path() / "client-secret";
        std::ofstream(secretFile) << client.secret;
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::filesystem::create_directories(folder.path() / "KestraneV3");
        // The account service is configured through this file, the content service through the
        // environment variables set after it.
        std::ofstream(folder.path() / "KestraneV3" / "settings.ini")
            << "[Account]\nbaseUrl=" << server.baseUrl() << "\nclientId=" << client.id
            << "\nclientSecretFile=" << secretFile.string() << "\ncaFile=" << certificates.caCertificate.string()
            << "\npin=" << certificates.publicKeyPin << "\n";
        ::setenv("KESTRANE_CDS_HOST", server.baseUrl().c_str(), 1);
        ::setenv("KESTRANE_CDS_CA_FILE", certificates.caCertificate.c_str(), 1);
        ::setenv("KESTRANE_CDS_PIN", certificates.publicKeyPin.c_str(), 1);
    }
    ~SignedInProgram() override {
        server.stop();
        // The environment belongs to the whole test process, so these values would otherwise reach
        // the tests that run after this one.
        for (const char* name : {"KESTRANE_CDS_HOST", "KESTRANE_CDS_CA_FILE", "KESTRANE_CDS_PIN"})
            ::unsetenv(name);
    }

    // Signs the user in with a login link's code, which it returns once the program has answered.
    std::string signIn() {
        const std::string code = accounts.issueCode("local-user", "local-user@localhost");
        // This is a second launch that only carries the link and must exit with 0; the answer is
        // awaited on the bus of the program already running. So start() has to come first, as it
        // also creates the probe.
        EXPECT_EQ(desktop.run({"kestrane://login?login_token=" + code}, folder.path() / "link.log"), 0);
        // Satisfied by any doLogin answer this probe has received, so it can tell only the first
        // sign-in after a start().
        EXPECT_TRUE(testing::eventually([&] { return !probe->received.responsesOfType("doLogin").empty(); }, 60s))
            << readText(desktop.logFile());
        return code;
    }

    // Starts the program and a probe on its bus.
    void start(const std::string& name) {
        // One output file for each run, so a restart cannot pick up the bus addresses printed by
        // the run before.
        const auto output = folder.path() / (name + ".log");
        program = std::make_unique<testing::ChildProcess>(std::vector<std::string>{desktop.program().string()}, output);
        const auto addresses = desktoptest::printedBusAddresses(output);
        // ASSERT needs a function returning void, and on failure it leaves start() alone, before a
        // probe is made.
        ASSERT_TRUE(addresses) << readText(output);
        probe = std::make_unique<bustest::BusProbe>(*addresses);
    }
    void stop() {
        // The probe leaves before the program that printed its bus addresses is ended. It is null
        // afterwards, so tests copy what they need from its messages before calling stop().
        probe.reset();
        EXPECT_EQ(program->stop(SIGTERM, 60s), 0) << readText(desktop.logFile());
    }

    // The desktop's answer to an agent's token request.
    nlohmann::json tokenAnswer() {
        nlohmann::json answer;
        EXPECT_TRUE(testing::eventually([&] {
            // The received list keeps growing, so a new answer is recognised by the count: with
            // two answers already there, it waits for a third and takes the last. Unanswered
            // requests are sent again about every two seconds, which also covers a program that is
            // still starting.
            const std::size_t before = probe->received.responsesOfType("getAccessToken").size();
            probe->send(bustest::command(bus::Channel::Commands, 150,
                                         {{"type", "getAccessToken"}, {"sourceType", "CDSAgent"}}));
            if (!testing::eventually([&] { return probe->received.responsesOfType("getAccessToken").size() > before; }, 2s))
                return false;
            answer = probe->received.responsesOfType("getAccessToken").back().payload.at("object");
            return true;
        }, 60s)) << readText(desktop.logFile());
        // Still null if no answer came in time; comparing a field of it then fails the test
        // instead of crashing it.
        return answer;
    }

    // The program's sound server, never the user's.
    testing::PrivatePulseAudio pulse;
    ScratchFolder folder;
    // The order of these members matters: the folder comes before all that is placed in it, the
    // certificates before the server, and the server and client before the account service that
    // takes both.
    desktoptest::ProgramFolder desktop{folder.path(), folder.path() / "bin"};
    tools::ServerCertificates certificates = tools::makeServerCertificates(folder.path() / "tls");
    tools::StandInContentService server{folder.path() / "content", certificates};
    tools::AccountClient client{tools::randomHex(18), tools::randomHex(12)};
    tools::StandInAccountService accounts{server, client, std::chrono::seconds(3600)};
    // Pointers, because one test may start the program several times, each time with a new process
    // and probe.
    std::unique_ptr<testing::ChildProcess> program;
    std::unique_ptr<bustest::BusProbe> probe;
};

TEST_F(SignedInProgram, ALoginLinksCodeSignsInTheAgentsGetTheTokenARestartKeepsItAndALogoutEndsIt) {
    start("first");
    // Shows that nobody is signed in yet, so the token seen later must come from the login link.
    EXPECT_EQ(tokenAnswer()["authorization"], "INVALID");
    const std::string code = signIn();
    // signIn() only records a failure and goes on, so this stops the test before front() is called
    // on an empty list.
    ASSERT_FALSE(probe->received.responsesOfType("doLogin").empty());
    EXPECT_EQ(probe->received.responsesOfType("doLogin").front().payload["object"]["loginSuccess"], true);
    auto answer = tokenAnswer();
    EXPECT_EQ(answer["userId"], "local-user");
    const std::string token = answer["authorization"];
    EXPECT_TRUE(token.starts_with("Bearer ")) << token;
    stop();
    // Drops the seven characters of "Bearer " to look for the bare token. Had the answer still
    // been INVALID, also seven letters, the remainder would be empty, be found at once and fail
    // the check.
    EXPECT_EQ(readText(desktop.logFile()).find(token.substr(7)), std::string::npos) << "the token stays out of the log";
    EXPECT_EQ(readText(desktop.logFile()).find(code), std::string::npos) << "the code stays out of the log";

    start("second");
    // No sign-in happens in this run, so the user can only come from what the first run saved.
    EXPECT_EQ(tokenAnswer()["userId"], "local-user");
    probe->send(bustest::command(bus::Channel::Commands, 150, {{"type", "doLogout"}, {"sourceType", "CDSAgent"}}));
    // Waits until the cache is gone before stopping, so the third run has nothing left to restore.
    ASSERT_TRUE(testing::eventually([&] { return !std::filesystem::exists(folder.path() / "KestraneV3" / "PersistCache"); }, 30s));
    stop();

    start("third");
    EXPECT_EQ(tokenAnswer()["authorization"], "INVALID");
    stop();
}

TEST_F(SignedInProgram, ACollectionTheUserCreatesReachesTheContentServiceWithTheUsersToken) {
    start("collections");
    // This request is repeated until answered, while the collection command below is sent only
    // once and needs a program that is already listening.
    EXPECT_EQ(tokenAnswer()["authorization"], "INVALID") << "the probe hears the program";
    signIn();
    ASSERT_FALSE(probe->received.responsesOfType("doLogin").empty());
    const std::string token = tokenAnswer()["authorization"];
    // Returns a copy of the first matching request, or nothing. Both returns name the same
    // optional type because a lambda's return type is deduced and must agree.
    const auto created = [&] {
        for (const auto& request : server.requests()) {
            if (request.method == "POST" && request.path == "/v1/content/collections/custom/")
                return std::optional<tools::RecordedRequest>(request);
        }
        return std::optional<tools::RecordedRequest>();
    };
    // The front end's request as the bus hands it to the desktop's services.
    probe->send(bustest::command(bus::Channel::Commands, 5,
                                 {{"type", "createCustomCollection"}, {"sourceType", "UI"}, {"object", {{"name", "Mine"}}}}));
    ASSERT_TRUE(testing::eventually([&] { return created().has_value(); }, 60s)) << readText(desktop.logFile());
    // Only the command's inner object is posted; its type and sourceType stay on the bus.
    EXPECT_EQ(created()->body, R"({"name":"Mine"})");
    // The token from the bus already includes "Bearer ", so it must equal the whole header.
    EXPECT_EQ(created()->header("Authorization"), token);
    stop();
}

}  // namespace program_sign_in_test
}  // namespace kestrane
