#include "BusTestSupport.hpp"
#include "ServerRig.hpp"
#include "kestrane/json/BoundedJson.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"

#include <gmock/gmock.h>

namespace kestrane::wstest {
namespace hostile_controllers_test {

// A registration whose payload holds `levels` nested arrays.
std::string nestedRegistration(std::size_t levels) {
    return R"({"id":"deep","action":"registerClient","payload":{"clientKey":")" + std::string(kControllerKey) +
           R"(","list":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
}

TEST(HostileControllers, DeeplyNestedMessagesCloseTheirSenderAndTheServerGoesOn) {
    struct Case {
        std::size_t levels;
        int closeCode;
    };
    // 100,000 levels are also beyond the message size a client may send.
    for (const Case c : {Case{16'000, 1008}, Case{100'000, 1009}}) {
        ServerRig rig;
        bustest::LogCapture log;
        const auto lines = rig.run(json::array({
            {{"open", "deep"}, {"path", "/v1"}},
            {{"recv", "deep"}},
            {{"send", "deep"}, {"text", nestedRegistration(c.levels)}},
            {{"recv", "deep"}},
            {{"open", "deck"}, {"path", "/v1"}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"json", registration("r1")}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"text", nestedRegistration(kestrane::json::kMaxNestingDepth + 1)}},
            {{"recv", "deck"}},
        }));
        const auto deep = receivedBy(lines, "deep");
        ASSERT_EQ(deep.size(), 2u) << c.levels;
        EXPECT_EQ(deep[1].value("closed", 0), c.closeCode) << c.levels << ": " << deep[1].dump();
        const auto deck = receivedBy(lines, "deck");
        ASSERT_EQ(deck.size(), 3u) << c.levels;
        EXPECT_EQ(deck[1]["payload"]["status"]["code"], 200) << "the server still serves controllers";
        EXPECT_EQ(deck[2].value("closed", 0), 1008) << "a registered controller is no exception";
        EXPECT_EQ(deck[2].value("reason", ""), "message nests deeper than 64 levels");
        EXPECT_EQ(log.count("nests deeper than 64 levels"), c.closeCode == 1008 ? 2u : 1u) << c.levels;
        EXPECT_EQ(log.count(kControllerKey), 0u);
    }
}

TEST(HostileControllers, BrowserOriginsAreRefusedInTheHandshake) {
    ServerRig rig;
    bustest::LogCapture log;
    const auto lines = rig.run(json::array({
        {{"open", "page"}, {"path", "/v1"}, {"origin", "https://evil.example"}},
        {{"open", "loginPage"}, {"path", "/nlws"}, {"origin", "http://localhost:8080"}},
        {{"open", "account"}, {"path", "/nlws"}, {"origin", "https://account.example"}},
        {{"recv", "account"}},
        {{"open", "deck"}, {"path", "/v1"}},
        {{"recv", "deck"}},
    }));
    for (const char* name : {"page", "loginPage"}) {
        const auto refused = receivedBy(lines, name);
        ASSERT_EQ(refused.size(), 1u) << name;
        EXPECT_EQ(refused[0].value("status", 0), 403) << refused[0].dump();
    }
    EXPECT_EQ(receivedBy(lines, "account").at(0).value("server", ""), "login");
    EXPECT_EQ(receivedBy(lines, "deck").at(0).value("msg", ""), "Pending authentication");
    EXPECT_EQ(log.count("Handshake refused (403): browser origin [https://evil.example]"), 1u);
    EXPECT_EQ(log.count("Handshake refused (403)"), 2u);
}

// Connections that never register fill every place: a new one takes the place of the first of them at once, a
// registered controller is served meanwhile and never loses its place, and the others are closed in their time.
TEST(HostileControllers, ANewConnectionTakesThePlaceOfTheFirstUnregisteredOneAndIdleOnesAreClosedInTime) {
    ServerRig rig;
    bustest::LogCapture log;
    json script = json::array({
        {{"open", "deck"}, {"path", "/v1"}},
        {{"recv", "deck"}},
        {{"send", "deck"}, {"json", registration("r1")}},
        {{"recv", "deck"}},
    });
    for (std::size_t i = 1; i < ws::kMaxConnections; ++i) {
        script.push_back({{"open", "idle" + std::to_string(i)}, {"path", "/v1"}});
        script.push_back({{"recv", "idle" + std::to_string(i)}});
    }
    for (const json& step : json::array({
             {{"open", "late"}, {"path", "/v1"}},
             {{"send", "deck"}, {"json", request("u1", "getUser")}},
             {{"recv", "deck"}},
             {{"recv", "late"}},
             {{"send", "late"}, {"json", registration("r2")}},
             {{"recv", "late"}},
             {{"recv", "idle1"}},
             {{"recv", "idle2"}},
             {{"send", "deck"}, {"json", request("u2", "getUser")}},
             {{"recv", "deck"}},
         }))
        script.push_back(step);
    const auto lines = rig.run(script);
    const auto deck = receivedBy(lines, "deck");
    ASSERT_EQ(deck.size(), 4u);
    EXPECT_EQ(deck[2].value("actionId", ""), "u1") << "served while every place is taken";
    EXPECT_EQ(deck[3].value("actionId", ""), "u2") << "registered controllers are not closed";
    const auto late = receivedBy(lines, "late");
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].value("msg", ""), "Pending authentication");
    EXPECT_EQ(late[1]["payload"]["status"]["code"], 200);
    const auto first = receivedBy(lines, "idle1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].value("closed", 0), 1008);
    EXPECT_EQ(first[1].value("reason", ""), "not registered, and a new connection needed the place");
    const auto second = receivedBy(lines, "idle2");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].value("closed", 0), 1008);
    EXPECT_EQ(second[1].value("reason", ""), "not registered within 5 s");
    EXPECT_EQ(log.count("each new connection takes the place of the unregistered client that came first"), 1u);
}

// A program that keeps more connections than there are places and opens each again as soon as it ends: every
// attempt is answered, and a registered controller gets in and stays in.
TEST(HostileControllers, AControllerGetsInWhateverAProgramHoldingEveryPlaceDoes) {
    ServerRig rig;
    // Every line of the run: the counts below are of all of them.
    bustest::LogCapture log(50'000);
    const std::size_t crowd = ws::kMaxConnections + 42;
    const auto crowdingOver = [&log] { return log.count("no place taken for") > 0; };
    const auto onlyTheControllerLeft = [&log] {
        const auto all = log.lines();
        const auto last = std::find_if(all.rbegin(), all.rend(), [](const std::string& line) {
            return line.find("disconnected from service [/v1], remaining") != std::string::npos;
        });
        return last != all.rend() && last->find("remaining 1 clients") != std::string::npos;
    };
    const auto lines = rig.run(
        json::array({
            {{"crowd", "hostile"}, {"path", "/v1"}, {"count", crowd}},
            {{"crowdUntil", "hostile"}, {"opened", crowd + 100}},
            {{"clock", "start"}},
            {{"open", "deck"}, {"path", "/v1"}, {"openTimeout", 5}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"json", registration("r1")}},
            {{"recv", "deck"}},
            {{"clock", "registered"}},
            {{"crowdUntil", "hostile"}, {"opened", crowd + 600}},
            {{"send", "deck"}, {"json", request("u1", "getUser")}},
            {{"recv", "deck"}},
            {{"crowdEnd", "hostile"}},
            {{"mark", "gone"}},
            // The program comes back at once, as one that crowds in bursts does.
            {{"crowd", "again"}, {"path", "/v1"}, {"count", crowd}},
            {{"crowdUntil", "again"}, {"opened", crowd + 100}},
            {{"crowdEnd", "again"}},
            {{"mark", "calm"}},
            {{"open", "after"}, {"path", "/v1"}},
            {{"recv", "after"}},
        }),
        {{"gone",
          [&] {
              EXPECT_TRUE(processEventsUntil(onlyTheControllerLeft)) << "the server saw the program's connections go";
          }},
         {"calm", [&] {
              EXPECT_TRUE(processEventsUntil(crowdingOver, ws::kCrowdingCalm + std::chrono::seconds(30)))
                  << "the crowding ends once no place is taken";
          }}});
    const auto deck = receivedBy(lines, "deck");
    ASSERT_EQ(deck.size(), 3u) << json(lines).dump();
    EXPECT_EQ(deck[0].value("msg", ""), "Pending authentication");
    EXPECT_EQ(deck[1]["payload"]["status"]["code"], 200);
    EXPECT_EQ(deck[2].value("actionId", ""), "u1") << "the controller kept its place while the program went on";
    EXPECT_EQ(receivedBy(lines, "after").at(0).value("msg", ""), "Pending authentication");
    std::map<std::string, double> clock;
    std::map<std::string, json> reports;
    for (const auto& line : lines) {
        if (line.contains("clock"))
            clock[line["clock"].get<std::string>()] = line["seconds"].get<double>();
        if (line.contains("crowd"))
            reports[line["crowd"].get<std::string>()] = line;
    }
    EXPECT_LT(clock["registered"] - clock["start"], 5.0) << "the controller got in within a few seconds";
    EXPECT_GE(reports["hostile"].value("opened", 0), static_cast<int>(crowd + 600)) << reports["hostile"].dump();
    for (const auto& [name, report] : reports)
        EXPECT_EQ(report.value("unanswered", -1), 0) << "every attempt is answered: " << report.dump();
    // Each connection's lines go to the debug level while the program crowds the server, however it comes and
    // goes: its log stays readable.
    EXPECT_EQ(log.count("all 128 places taken"), 1u) << "the crowding starts once";
    EXPECT_EQ(log.count("no place taken for 10 s"), 1u) << "and ends once";
    EXPECT_LE(log.count("info WebSocketServer::onNewConnection() from client request URL"), ws::kMaxConnections + 1);
    EXPECT_LE(log.count("info WebSocketServer::onDisconnected()"), ws::kMaxConnections);
    EXPECT_LE(log.count("info ControlApi returning to the client"), ws::kMaxConnections + 1);
    const auto all = log.lines();
    const auto lastConnection = std::find_if(all.rbegin(), all.rend(), [](const std::string& line) {
        return line.find("WebSocketServer::onNewConnection() from client request URL") != std::string::npos;
    });
    ASSERT_NE(lastConnection, all.rend());
    EXPECT_EQ(lastConnection->rfind("info ", 0), 0u)
        << "a connection after the crowding is logged as before: " << *lastConnection;
}

// When every place is held by a registered controller, a new connection is told so in HTTP, with when to try
// again, and gets in once a place is free.
TEST(HostileControllers, ANewConnectionIsRefusedWith503WhileEveryPlaceIsHeldByARegisteredController) {
    ServerRig rig;
    bustest::LogCapture log;
    json script = json::array();
    for (std::size_t i = 0; i < ws::kMaxConnections; ++i) {
        const std::string name = "deck" + std::to_string(i);
        script.push_back({{"open", name}, {"path", "/v1"}});
        script.push_back({{"recv", name}});
        script.push_back({{"send", name}, {"json", registration("r" + std::to_string(i))}});
        script.push_back({{"recv", name}});
    }
    for (const json& step : json::array({
             {{"open", "late"}, {"path", "/v1"}, {"openTimeout", 5}},
             {{"close", "deck0"}},
             {{"open", "later"}, {"path", "/v1"}, {"openTimeout", 5}},
             {{"recv", "later"}},
         }))
        script.push_back(step);
    const auto lines = rig.run(script);
    const auto late = receivedBy(lines, "late");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].value("status", 0), 503) << late[0].dump();
    EXPECT_EQ(late[0].value("retryAfter", ""), std::to_string(ws::kBusyRetryAfter.count())) << late[0].dump();
    const auto later = receivedBy(lines, "later");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].value("msg", ""), "Pending authentication");
}

TEST(HostileControllers, TheLogRedactionCutsAValueNestedPastTheBound) {
    json value = json::array();
    for (int level = 0; level < 100'000; ++level) {
        json outer = json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    json message{{"id", "1"}};
    message["payload"] = std::move(value);
    const auto text = ws::redactedForLog(message);
    // The message itself is the first of the levels.
    EXPECT_THAT(text, ::testing::HasSubstr(R"("payload":)" + std::string(kestrane::json::kMaxNestingDepth - 1, '[') +
                                           R"("<nested too deep>")"));
}

}  // namespace hostile_controllers_test
}  // namespace kestrane::wstest
