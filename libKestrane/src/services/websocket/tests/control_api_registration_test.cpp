#include "BusTestSupport.hpp"
#include "ServerRig.hpp"

#include <gmock/gmock.h>

namespace kestrane::wstest {
namespace control_api_registration_test {

using ::testing::ElementsAre;

constexpr const char* kAuthorized =
    R"({"action":"registerClient","id":"1","payload":{"status":{"code":200,"description":"Authorized"}}})";

bool isFreshId(const json& reply) {
    const auto id = reply.value("id", "");
    return id.size() == 36 && id != "1" && std::ranges::count(id, '-') == 4;
}

bool isUnauthorized(const json& reply) {
    return reply["payload"]["status"] == json{{"code", 401}, {"description", "Unauthorized"}} &&
           reply["action"] == "registerClient";
}

TEST(ControlApiRegistration, OnlyAListedKeyInARegistrationIsAdmitted) {
    struct Case {
        const char* name;
        json first;
        bool admitted;
        bool echoesId;  // a refusal of a readable registration keeps the request's id
    };
    const Case cases[] = {
        {"listed", registration("1"), true, true},
        {"unlisted", registration("1", "nope"), false, true},
        {"otherCase", registration("1", "DECK-KEY-7F3A"), false, true},
        {"otherAction", request("1", "getVoices"), false, false},
        {"numericId", {{"id", 1}, {"action", "registerClient"}, {"payload", {{"clientKey", kControllerKey}}}}, false,
         false},
        {"noPayload", {{"id", "1"}, {"action", "registerClient"}}, false, false},
        {"keyNotText", {{"id", "1"}, {"action", "registerClient"}, {"payload", {{"clientKey", 7}}}}, false, false},
        {"notAnObject", json::array({1}), false, false},
    };
    ServerRig rig;
    bustest::LogCapture log;
    json script = json::array();
    for (const auto& c : cases) {
        script.push_back({{"open", c.name}, {"path", "/v1"}});
        script.push_back({{"recv", c.name}});
        script.push_back({{"send", c.name}, {"json", c.first}});
        script.push_back({{"recv", c.name}});
        // Admitted: the controller's requests are answered; refused: the server closes the connection.
        script.push_back({{"send", c.name}, {"json", request("2", "getCurrentVoice")}});
        script.push_back({{"recv", c.name}});
    }
    const auto lines = rig.run(script);
    for (const auto& c : cases) {
        const auto received = receivedBy(lines, c.name);
        ASSERT_GE(received.size(), 3u) << c.name;
        if (c.admitted) {
            EXPECT_EQ(received[1].dump(), kAuthorized);
            EXPECT_EQ(received[2]["actionType"], "getCurrentVoice");
            continue;
        }
        EXPECT_TRUE(isUnauthorized(received[1])) << c.name << received[1].dump();
        EXPECT_EQ(received[1]["id"] == "1", c.echoesId) << c.name;
        if (!c.echoesId) {
            EXPECT_TRUE(isFreshId(received[1])) << c.name;
        }
        EXPECT_EQ(received[2].value("closed", 0), 1000) << c.name << received[2].dump();
        EXPECT_EQ(received[2].value("reason", "x"), "") << c.name;
    }
    EXPECT_EQ(log.count("RegisterClientRequest parse failed"), 5u) << "all but the readable registrations";
    EXPECT_EQ(log.count(kControllerKey), 0u);
}

TEST(ControlApiRegistration, WithoutAUsableAllowedListNobodyRegisters) {
    struct Case {
        const char* name;
        ws::control_api::AllowedClientsReply reply;
        std::size_t crashReports;
    };
    const Case cases[] = {
        {"fetchFailed", {false, {{"error", "Response parse error"}}}, 0},
        {"emptyList", {true, json::array()}, 0},
        {"notAList", {true, {{"clientKey", kControllerKey}}}, 1},
        {"entryWithoutName", {true, json::array({{{"clientKey", kControllerKey}}})}, 1},
    };
    for (const auto& c : cases) {
        bustest::LogCapture log;
        ServerRig rig{StandInAllowedClients(c.reply)};
        EXPECT_EQ(rig.controlApi().allowedClientCount(), 0u) << c.name;
        const auto lines = rig.run(json::array({
            {{"open", "deck"}, {"path", "/v1"}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"json", registration("1")}},
            {{"recv", "deck"}},
        }));
        const auto received = receivedBy(lines, "deck");
        ASSERT_EQ(received.size(), 2u) << c.name;
        EXPECT_TRUE(isUnauthorized(received[1])) << c.name;
        EXPECT_EQ(log.count("Crash-report event: ControlAPI error registering allowed clients"), c.crashReports)
            << c.name;
        EXPECT_EQ(log.count(kControllerKey), 0u) << c.name << ": the list is never logged";
    }
}

TEST(ControlApiRegistration, SwitchingOffAndOnMakesControllersRegisterAgain) {
    ServerRig rig;
    bustest::LogCapture log;
    const auto lines = rig.run(
        json::array({
            {{"open", "deck"}, {"path", "/v1"}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"json", registration("1")}},
            {{"recv", "deck"}},
            {{"mark", "off"}},
            {{"open", "whileOff"}, {"path", "/v1"}},
            {{"recv", "whileOff"}},
            {{"mark", "on"}},
            {{"send", "deck"}, {"json", request("2", "getCurrentVoice")}},
            {{"recv", "deck"}},
            {{"recv", "deck"}},
            {{"open", "again"}, {"path", "/v1"}},
            {{"recv", "again"}},
            {{"send", "again"}, {"json", registration("1")}},
            {{"recv", "again"}},
        }),
        {{"off", [&] { rig.server->disableControlApiService(); }},
         {"on",
          [&] {
              rig.server->enableControlApiService();
              rig.server->registerControlApiService(&rig.bus, rig.allowedClients);
          }}});
    const auto deck = receivedBy(lines, "deck");
    ASSERT_EQ(deck.size(), 4u);
    EXPECT_TRUE(isUnauthorized(deck[2])) << "a registration is needed again";
    EXPECT_TRUE(isFreshId(deck[2]));
    EXPECT_EQ(deck[3].value("closed", 0), 1000);
    EXPECT_FALSE(receivedBy(lines, "whileOff").front().contains("appVersion")) << "no greeting while off";
    EXPECT_EQ(receivedBy(lines, "whileOff").front().value("closed", 0), 1008) << "told, not dropped";
    EXPECT_EQ(receivedBy(lines, "whileOff").front().value("reason", ""), "this service is switched off");
    const auto again = receivedBy(lines, "again");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].dump(), kAuthorized);
    EXPECT_EQ(log.count("Control API was already enabled"), 1u);
    EXPECT_EQ(log.count("Service not enabled [/v1]"), 1u);
}

}  // namespace control_api_registration_test
}  // namespace kestrane::wstest
