// The Kestrane program's analytics and update check against a stand-in service over HTTPS that plays both
// the analytics collector and the account service: analytics leave only for a configured collector, and
// the update check, once both real agents are up, either hands over to the notice of a newer build or lets
// start-up go on.
#include "BusClient.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "ServerCertificates.hpp"
#include "StandInContentService.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

namespace kestrane {
namespace {

tools::ScriptedResponse jsonAnswer(std::string body) {
    tools::ScriptedResponse response;
    response.body = std::move(body);
    return response;
}

using namespace std::chrono_literals;
using desktoptest::readText;
using nlohmann::json;
using ::testing::IsEmpty;

constexpr const char* kUpdatePath = "/v1/solvane/update/0.4.96";

// One stand-in server for the collector and the account service, and the settings that name them.
class TelemetryRig {
public:
    explicit TelemetryRig(const std::filesystem::path& home)
        : home_(home), certificates(tools::makeServerCertificates(home / "tls")),
          server((std::filesystem::create_directories(home / "content"), home / "content"), certificates) {
        server.route("GET", "/ip", [](const tools::RecordedRequest&) {
            return jsonAnswer(R"({"ip":"203.0.113.9"})");
        });
        server.start();
        for (const auto& [file, secret] : {std::pair{"client-secret", "account-secret"}, {"api-secret", "collector-secret"}}) {
            std::ofstream(home / file) << secret;
            std::filesystem::permissions(home / file,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace);
        }
        std::filesystem::create_directories(home / "KestraneV3");
    }
    ~TelemetryRig() { server.stop(); }

    void writeSettings(bool analytics) const {
        std::ofstream settings(home_ / "KestraneV3" / "settings.ini");
        settings << "[Account]\nbaseUrl=" << server.baseUrl() << "\nclientId=desktop\nclientSecretFile="
                 << (home_ / "client-secret").string() << "\ncaFile=" << certificates.caCertificate.string()
                 << "\npin=" << certificates.publicKeyPin << "\n";
        if (analytics)
            settings << "[Analytics]\neventsUrl=" << server.baseUrl() << "/v2/events\napiKey=collector-key\n"
                     << "apiSecretFile=" << (home_ / "api-secret").string()
                     << "\ncaFile=" << certificates.caCertificate.string() << "\npin=" << certificates.publicKeyPin
                     << "\n";
    }

    std::vector<tools::RecordedRequest> requestsTo(const std::string& method, const std::string& path) const {
        std::vector<tools::RecordedRequest> found;
        for (auto& request : server.requests())
            if (request.method == method && request.path == path)
                found.push_back(request);
        return found;
    }
    std::vector<json> batches() const {
        std::vector<json> found;
        for (const auto& request : requestsTo("POST", "/v2/events"))
            found.push_back(json::parse(request.body));
        return found;
    }
    // Every event the collector received, by its name: a session event's type, a custom event's name.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& batch : batches())
            for (const auto& event : batch["events"])
                names.push_back(event["event_type"] == "custom_event" ? event["data"]["event_name"].get<std::string>()
                                                                       : event["event_type"].get<std::string>());
        return names;
    }
    bool received(const std::string& event) const {
        const auto names = eventNames();
        return std::find(names.begin(), names.end(), event) != names.end();
    }

private:
    std::filesystem::path home_;

public:
    tools::ServerCertificates certificates;
    tools::StandInContentService server;
};

TEST(ProgramAnalytics, TheSessionGoesToTheConfiguredCollectorAndNothingLeavesWithoutOne) {
    ScratchFolder folder;
    desktoptest::ProgramFolder desktop{folder.path(), folder.path() / "bin"};
    TelemetryRig rig(folder.path());

    rig.writeSettings(true);
    {
        testing::ChildProcess program({desktop.program().string()}, folder.path() / "first.log");
        ASSERT_TRUE(testing::eventually([&] { return rig.received("session_start"); }, 60s))
            << readText(desktop.logFile());
        const auto batch = rig.batches().front();
        EXPECT_EQ(batch["ip"], "203.0.113.9");
        const std::string device = batch["mp_deviceid"];
        EXPECT_TRUE(std::regex_match(device, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << device;
        std::string machine = readText("/etc/machine-id");
        machine.erase(std::remove(machine.begin(), machine.end(), '\n'), machine.end());
        std::string undashed = device;
        undashed.erase(std::remove(undashed.begin(), undashed.end(), '-'), undashed.end());
        EXPECT_NE(undashed, machine) << "the machine id stays on the machine";
        const auto post = rig.requestsTo("POST", "/v2/events").front();
        // Base64 of "collector-key:collector-secret".
        EXPECT_EQ(post.header("Authorization"), "Basic Y29sbGVjdG9yLWtleTpjb2xsZWN0b3Itc2VjcmV0");
        EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << readText(desktop.logFile());
    }
    EXPECT_TRUE(rig.received("Application Closed")) << readText(desktop.logFile());
    EXPECT_TRUE(rig.received("session_end"));
    EXPECT_EQ(readText(desktop.logFile()).find("collector-secret"), std::string::npos);

    rig.server.clearRequests();
    rig.writeSettings(false);
    testing::ChildProcess program({desktop.program().string()}, folder.path() / "second.log");
    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("No analytics endpoint is configured (Analytics/eventsUrl): no analytics are sent"); },
        60s))
        << readText(desktop.logFile());
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << readText(desktop.logFile());
    EXPECT_THAT(rig.requestsTo("POST", "/v2/events"), IsEmpty()) << "not even the last send at the end";
    EXPECT_THAT(rig.requestsTo("GET", "/ip"), IsEmpty()) << "nor the user's address";
}

TEST(ProgramUpdateCheck, ANewerBuildIsShownAndEndsTheProgramAndAnUnreadableReplyLetsStartUpGoOn) {
    kittest::RealAgents agents;
    const auto& home = agents.folder.path();
    desktoptest::ProgramFolder desktop(home, home);
    TelemetryRig rig(home);
    rig.writeSettings(true);
    const auto diagnostics = [&](const std::filesystem::path& output) {
        return readText(output) + readText(desktop.logFile()) + agents.sound.log();
    };

    rig.server.script("GET", kUpdatePath,
                      jsonAnswer(R"({"appVersion":"0.4.97","Linux":"https://www.kestrane.net/download/linux/"})"));
    const auto newer = home / "newer.log";
    {
        testing::ChildProcess program({desktop.program().string()}, newer);
        EXPECT_EQ(program.waitFor(180s), 0) << diagnostics(newer);
    }
    EXPECT_NE(readText(newer).find("A newer version of Kestrane is available. Please install it with your distribution's "
                                   "package manager or get it from https://www.kestrane.net/download/linux/"),
              std::string::npos)
        << diagnostics(newer);
    EXPECT_FALSE(desktop.logged("The virtual microphone is there")) << "start-up ends at the notice";
    EXPECT_TRUE(rig.received("Application Open"));
    EXPECT_TRUE(rig.received("Application Closed"));

    rig.server.script("GET", kUpdatePath, jsonAnswer(R"({"appVersion":"0.4.97"})"));
    const auto unreadable = home / "unreadable.log";
    testing::ChildProcess program({desktop.program().string()}, unreadable);
    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("The virtual microphone is there: the front end may load"); }, 180s))
        << diagnostics(unreadable);
    EXPECT_TRUE(desktop.logged("The update check failed, start-up goes on"));
    EXPECT_THAT(rig.requestsTo("GET", kUpdatePath), ::testing::SizeIs(2));
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics(unreadable);
    const auto names = rig.eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Application Open"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Kestrane First Open"), 1) << "once per profile";
}

// An account service that answers with bodies of megabytes: the log shows an excerpt of each, on every path
// that writes one (the REST client's report of a refusal, the feature flags service's, the answer handed to
// the front end, the update check's unreadable reply).
TEST(ProgramUpdateCheck, AnAccountServicesHugeAnswersReachTheLogAsExcerpts) {
    kittest::RealAgents agents;
    const auto& home = agents.folder.path();
    desktoptest::ProgramFolder desktop(home, home);
    TelemetryRig rig(home);
    rig.writeSettings(false);
    constexpr std::size_t kBody = 4 * 1024 * 1024;
    rig.server.script("GET", kUpdatePath, jsonAnswer(json{{"appVersion", "0.4.97"}, {"pad", std::string(kBody, 'u')}}.dump()));
    tools::ScriptedResponse refusal;
    refusal.status = 403;
    refusal.contentType = "text/plain";
    refusal.body = std::string(kBody, 'r');
    for (int answer = 0; answer < 4; ++answer)
        rig.server.script("GET", "/v1/solvane/config/", refusal);
    const auto output = home / "desktop.log";
    testing::ChildProcess program({desktop.program().string()}, output);
    const auto diagnostics = [&] { return readText(output).substr(0, 10000) + agents.sound.log(); };
    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("The virtual microphone is there: the front end may load"); }, 180s))
        << diagnostics();

    // Another participant asks for the flags, as the page does.
    const auto runtime = home / "run" / "kestrane";
    tools::BusClient client({"ipc://" + (runtime / "bus-pub").string(), "ipc://" + (runtime / "bus-sub").string()},
                            30s);
    client.send("getFeatureFlags", nullptr);
    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("Rendeval: the front end is told that \"getFeatureFlags\" failed"); }, 60s))
        << diagnostics();
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();

    const std::string log = readText(desktop.logFile()) + readText(output);
    for (const char* line : {"Update reply unreadable", "Rendeval: the front end is told that \"getFeatureFlags\" failed",
                             "RestClient: HTTP error code '403'"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 4096u) << line.substr(0, 200);
    EXPECT_LT(log.size(), kBody / 4) << "a body reached the log whole";
}

}  // namespace
}  // namespace kestrane
