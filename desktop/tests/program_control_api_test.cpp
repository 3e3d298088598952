// The Kestrane program with the real agents as an external controller meets it: once the feature flags of
// the stand-in account service switch the control API on, a controller registers on the program's WebSocket
// port with the key of the account service's allowed-client list and lists the voices of the content agent's
// catalogue; a controller with another key is turned away.
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "ServerCertificates.hpp"
#include "ServerRig.hpp"
#include "StandInAccountService.hpp"
#include "StandInContentService.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;
using nlohmann::json;
namespace bus = agents::bus;

// A reply or event the agents publish, as the probe plays them.
bus::Message fromAgent(bus::Channel channel, const std::string& type, json object) {
    // The id depends on the type alone, so repeated sends of one type carry the same id, such as
    // probe-getFeatureFlags.
    return bustest::command(channel, 150,
                            {{"type", type}, {"id", "probe-" + type}, {"sourceType", "CDSAgent"}, {"object", object}});
}

TEST(DesktopProgramControlApi, AControllerRegistersWithTheAccountServicesKeyAndListsTheVoices) {
    kittest::RealAgents agents;
    const auto& home = agents.folder.path();
    desktoptest::ProgramFolder desktop(home, home);
    std::filesystem::create_directories(home / "content");
    const auto certificates = tools::makeServerCertificates(home / "tls");
    tools::StandInContentService server(home / "content", certificates);
    const tools::AccountClient client{tools::randomHex(18), tools::randomHex(12)};
    tools::StandInAccountService accounts(server, client, std::chrono::seconds(3600));
    server.start();
    const auto secretFile = home / "client-secret";
    // The unnamed stream closes at the end of the statement, so the secret is on disk before the
    // program starts. The settings file below relies on the same.
    std::ofstream(secretFile) << client.secret;
    std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Chosen up front because three places need the same number: the settings file, the log line
    // waited for and the controller's connection.
    const std::uint16_t port = wstest::freePort();
    std::filesystem::create_directories(home / "KestraneV3");
    std::ofstream(home / "KestraneV3" / "settings.ini")
        << "[Account]\nbaseUrl=" << server.baseUrl() << "\nclientId=" << client.id
        << "\nclientSecretFile=" << secretFile.string() << "\ncaFile=" << certificates.caCertificate.string()
        << "\npin=" << certificates.publicKeyPin << "\n[ControlApi]\nport=" << port << "\n";

    const auto output = home / "desktop.log";
    // Declared after the agents and both services, so it is destroyed before them, also when a
    // failed ASSERT leaves the test early.
    testing::ChildProcess program({desktop.program().string()}, output);
    // A lambda, so that the logs are read at the moment of a failure; the text streamed into an
    // assertion is not evaluated when it passes.
    const auto diagnostics = [&] { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); };
    bustest::BusAddresses addresses;
    ASSERT_TRUE(testing::eventually([&] {
        std::smatch found;
        // The match results point into this string, so it needs a name and must live until both
        // addresses have been taken out. The newline closing the pattern keeps a half-written line
        // from matching with its second address cut short.
        const auto text = readText(output);
        if (!std::regex_search(text, found, std::regex("subscribers connect to (\\S+), publishers to (\\S+)\n")))
            return false;
        addresses = {found[1], found[2]};
        return true;
    }, 60s)) << diagnostics();
    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("WebSocketServer::listen() - using port [" + std::to_string(port) + "]"); }, 180s))
        << diagnostics();

    // The front end asks for the flags; without one the probe asks in its place.
    bustest::BusProbe probe(addresses);
    // Asks again whenever two seconds pass without the log line, for up to a minute, so one
    // request that goes unheard does not fail the test.
    ASSERT_TRUE(testing::eventually([&] {
        probe.send(fromAgent(bus::Channel::Commands, "getFeatureFlags", json::object()));
        return testing::eventually([&] { return desktop.logged("Control API is now listening to requests"); }, 2s);
    }, 60s)) << diagnostics();
    const json catalogue{{"collections",
                          json::array({{{"id", "c-1"},
                                        {"name", "Voices"},
                                        {"voices", json::array({{{"id", "v-robot"}, {"name", "Robot"}}})}}})}};

    // The steps run in this order. The deck receives three messages: greeting, registration result
    // and voices. The intruder also receives three: greeting, refusal and the close. The double
    // braces matter, since a single pair would make a JSON array instead of an object with one
    // key.
    const json script = json::array({{{"open", "deck"}, {"path", "/v1"}},
                                     {{"recv", "deck"}},
                                     {{"send", "deck"}, {"json", wstest::registration("r", accounts.controllerKey())}},
                                     {{"recv", "deck"}},
                                     {{"send", "deck"}, {"json", wstest::request("v", "getVoices")}},
                                     {{"recv", "deck"}},
                                     {{"open", "intruder"}, {"path", "/v1"}},
                                     {{"recv", "intruder"}},
                                     {{"send", "intruder"}, {"json", wstest::registration("x", "not-the-key")}},
                                     {{"recv", "intruder"}},
                                     {{"recv", "intruder"}}});
    std::vector<json> deck;
    std::vector<json> intruder;
    // The program may answer getVoices before it has taken in the catalogue, so each attempt
    // publishes the catalogue again and replays the whole script on new connections. Both lists
    // are overwritten each time, and the checks below judge the last attempt.
    ASSERT_TRUE(testing::eventually([&] {
        probe.send(fromAgent(bus::Channel::Responses, "GetAllResources", catalogue));
        const auto lines = wstest::drive(port, script);
        deck = wstest::receivedBy(lines, "deck");
        intruder = wstest::receivedBy(lines, "intruder");
        // The size test guards deck[2], and the defaults turn a reply without voices into an empty
        // array, which means another attempt and not an exception.
        return deck.size() == 3 && deck[2].value("actionObject", json::object()).value("voices", json::array()).size() == 1;
    }, 60s)) << (deck.empty() ? diagnostics() : json(deck).dump());
    // Compares the whole message, so an extra field fails too. The JSON library sorts object keys,
    // which is why the expected text is in alphabetical order.
    EXPECT_EQ(deck[0].dump(), R"({"appVersion":"0.4.96","msg":"Pending authentication","server":"Rivired"})");
    EXPECT_EQ(deck[1].dump(), R"({"action":"registerClient","id":"r","payload":{"status":{"code":200,"description":"Authorized"}}})");
    EXPECT_EQ(deck[2]["actionObject"]["voices"][0]["id"], "v-robot");
    // The catalogue's name field comes back to the controller as friendlyName.
    EXPECT_EQ(deck[2]["actionObject"]["voices"][0]["friendlyName"], "Robot");
    // An ASSERT, because the next lines index into the list.
    ASSERT_EQ(intruder.size(), 3u) << json(intruder).dump();
    EXPECT_EQ(intruder[1]["payload"]["status"]["code"], 401);
    // The last entry is the close itself, with the WebSocket code 1000 for a normal closure. The
    // default 0 makes any other kind of entry fail the comparison.
    EXPECT_EQ(intruder[2].value("closed", 0), 1000);
    EXPECT_EQ(readText(desktop.logFile()).find(accounts.controllerKey()), std::string::npos)
        << "the controller's key stays out of the log";

    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
}

}  // namespace
}  // namespace kestrane
