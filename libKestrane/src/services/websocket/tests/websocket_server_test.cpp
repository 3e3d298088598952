#include "BusTestSupport.hpp"
#include "ServerRig.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/websocket/ConnectionPolicy.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/LoginService.hpp"
#include "kestrane/services/websocket/UrlPath.hpp"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>

#include <gmock/gmock.h>

#include <vector>

namespace kestrane::wstest {
namespace websocket_server_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAccountOrigin = "https://account.example";

TEST(WebSocketServer, ListensOnTheFirstFreePortOfItsList) {
    qtApplication();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const auto next = freePort();
    bustest::LogCapture log;
    RecordingBus bus;
    ws::WebSocketServer server(&bus, nullptr, {{taken.serverPort(), next}, {}});
    server.listen();
    EXPECT_EQ(server.port(), next);
    EXPECT_EQ(log.count("unable to use port [" + std::to_string(taken.serverPort()) + "]"), 1u);
}

TEST(WebSocketServer, AllPortsTakenThrowsAfterOneCrashReport) {
    qtApplication();
    QTcpServer first;
    QTcpServer second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    bustest::LogCapture log;
    RecordingBus bus;
    ws::WebSocketServer server(&bus, nullptr, {{first.serverPort(), second.serverPort()}, {}});
    EXPECT_THROW(server.listen(), except::ControlApiException);
    EXPECT_EQ(log.count("unable to use port"), 2u);
    EXPECT_EQ(log.count("Crash-report event: ControlAPI: WebSocketServer::listen() - No port available"), 1u);
}

TEST(WebSocketServer, ConnectionsAreRoutedByPathPeerAndOrigin) {
    struct Case {
        const char* name;
        const char* path;
        const char* origin;
        const char* host;
        const char* greeting;  // null: refused
        // A refusal after the handshake says why in its closing.
        const char* closing = nullptr;
    };
    std::vector<Case> cases = {
        {"login", "/nlws", kAccountOrigin, "127.0.0.1", R"({ "server": "login" })"},
        {"purchase", "/kssd", kAccountOrigin, "127.0.0.1", R"({ "server": "Rivired" })"},
        {"controller", "/v1", nullptr, "127.0.0.1",
         R"({"appVersion":"0.4.96","msg":"Pending authentication","server":"Rivired"})"},
        {"controllerTrailingSlash", "/v1/", nullptr, "127.0.0.1",
         R"({"appVersion":"0.4.96","msg":"Pending authentication","server":"Rivired"})"},
        {"loginTrailingSlash", "/nlws/", kAccountOrigin, "127.0.0.1", nullptr},
        {"upperCase", "/V1", nullptr, "127.0.0.1", nullptr, "no service at this path"},
        {"root", "/", nullptr, "127.0.0.1", nullptr, "no service at this path"},
        {"unknownPath", "/v2", nullptr, "127.0.0.1", nullptr, "no service at this path"},
        {"browserOnControlApi", "/v1", "https://evil.example", "127.0.0.1", nullptr},
        {"accountPageOnControlApi", "/v1", kAccountOrigin, "127.0.0.1", nullptr},
        {"otherOriginOnLogin", "/nlws", "https://evil.example", "127.0.0.1", nullptr},
        {"noOriginOnLogin", "/nlws", nullptr, "127.0.0.1", nullptr},
        {"otherOriginOnPurchase", "/kssd", "http://localhost:8080", "127.0.0.1", nullptr},
    };
    // Containers often run without an IPv6 loopback; where it exists, controllers reach the server over it too.
    if (QTcpServer probe; probe.listen(QHostAddress::LocalHostIPv6, 0))
        cases.push_back({"controllerOverIPv6", "/v1", nullptr, "[::1]",
                         R"({"appVersion":"0.4.96","msg":"Pending authentication","server":"Rivired"})"});
    ServerRig rig;
    json script = json::array();
    for (const auto& c : cases) {
        json open{{"open", c.name}, {"path", c.path}, {"host", c.host}};
        if (c.origin != nullptr)
            open["origin"] = c.origin;
        script.push_back(open);
        script.push_back({{"recv", c.name}});
    }
    const auto lines = rig.run(script);
    for (const auto& c : cases) {
        const auto received = std::find_if(lines.begin(), lines.end(), [&](const json& line) {
            return line.value("client", "") == c.name;
        });
        ASSERT_NE(received, lines.end()) << c.name;
        if (c.greeting != nullptr)
            EXPECT_EQ(received->value("message", ""), c.greeting) << c.name;
        else
            EXPECT_FALSE(received->contains("message")) << c.name << ": " << received->dump();
        if (c.closing != nullptr) {
            EXPECT_EQ(received->value("closed", 0), 1008) << c.name << ": " << received->dump();
            EXPECT_EQ(received->value("reason", ""), c.closing) << c.name;
        }
    }
}

TEST(WebSocketServer, TextThatIsNoJsonIsLoggedUnshownAndTheConnectionStays) {
    ServerRig rig;
    bustest::LogCapture log;
    const auto lines = rig.run(json::array({
        {{"open", "deck"}, {"path", "/v1"}},
        {{"recv", "deck"}},
        {{"send", "deck"}, {"text", "clientKey=deck-key-7f3a {"}},
        {{"send", "deck"}, {"json", registration("r1")}},
        {{"recv", "deck"}},
    }));
    const auto received = receivedBy(lines, "deck");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].dump(),
              R"({"action":"registerClient","id":"r1","payload":{"status":{"code":200,"description":"Authorized"}}})");
    EXPECT_EQ(log.count("WebSocketServer::onMessage() - Parsing has failed"), 1u);
    EXPECT_EQ(log.count(kControllerKey), 0u) << "client keys never reach the log";
}

TEST(WebSocketServer, BroadcastReachesTheListedClientsOfItsPathOnly) {
    ServerRig rig;
    const auto deckId = std::make_shared<std::string>();
    const auto lines = rig.run(
        json::array({
            {{"open", "deck"}, {"path", "/v1"}},
            {{"recv", "deck"}},
            {{"send", "deck"}, {"json", registration("r1")}},
            {{"recv", "deck"}},
            {{"open", "other"}, {"path", "/v1"}},
            {{"recv", "other"}},
            {{"open", "page"}, {"path", "/nlws"}, {"origin", kAccountOrigin}},
            {{"recv", "page"}},
            {{"mark", "broadcast"}},
            {{"recv", "deck"}},
            {{"recv", "deck"}},
            {{"recv", "other"}},
            {{"mark", "page"}},
            {{"recv", "page"}},
        }),
        {{"broadcast",
          [&] {
              rig.server->broadcast({"/v1", {{"n", "nobody"}}, true, {}});
              rig.server->broadcast({"/v1", {{"n", "registered"}}, false, {}});
              // Only registered controllers receive the control API's pushes.
              rig.controlApi().broadcast({{"n", "pushed"}}, "/v1");
          }},
         {"page", [&] { rig.server->broadcast({"/nlws", {{"n", "page"}}, false, {}}); }}});
    EXPECT_THAT(receivedBy(lines, "deck"), ElementsAre(testing::_, testing::_, json{{"n", "registered"}},
                                                       json{{"n", "pushed"}}));
    EXPECT_THAT(receivedBy(lines, "other"), ElementsAre(testing::_, json{{"n", "registered"}}));
    EXPECT_THAT(receivedBy(lines, "page"), ElementsAre(testing::_, json{{"n", "page"}}));
}

TEST(WebSocketServer, AccountPagesLogInAndReportPurchases) {
    ServerRig rig;
    auto* login = rig.server->getLoginService();
    ASSERT_NE(login, nullptr);
    QSignalSpy activations(login, &ws::auth::LoginService::activateWindowsRequested);
    bustest::LogCapture log;
    rig.run(json::array({
        {{"open", "page"}, {"path", "/nlws"}, {"origin", kAccountOrigin}},
        {{"recv", "page"}},
        {{"send", "page"}, {"json", {{"actionType", 7}}}},
        {{"send", "page"}, {"json", json::array({1, 2})}},
        {{"send", "page"}, {"json", {{"actionType", "loginDeepLink"},
                                     {"actionObject", {{"token", "secret-login-token"}, {"appVersion", "0.1"}}}}}},
        {{"send", "page"}, {"json", {{"actionType", "purchaseCheckoutResponseOk"}}}},
    }));
    ASSERT_TRUE(processEventsUntil([&] { return rig.bus.sent.size() >= 3; }));
    EXPECT_THAT(rig.bus.sent,
                ElementsAre(json{{"type", "doLogin"},
                                 {"object", {{"token", "secret-login-token"}, {"appVersion", "0.4.96"}}}},
                            json{{"type", "PurchaseCompleted"}, {"object", json::object()}},
                            json{{"type", "GetAllResources"}}));
    EXPECT_THAT(rig.bus.channels, ElementsAre(4u, 4u, 4u));
    EXPECT_THAT(rig.bus.frontEnd, ElementsAre(json{{"type", "PurchaseCompleted"}, {"object", json::object()}}));
    EXPECT_EQ(activations.count(), 1);
    EXPECT_EQ(log.count("type must be string, but is number"), 1u);
    EXPECT_EQ(log.count("secret-login-token"), 0u);
}

TEST(WebSocketServer, ADisconnectedClientLeavesItsPathsList) {
    ServerRig rig;
    bustest::LogCapture log;
    rig.run(json::array({
        {{"open", "deck"}, {"path", "/v1"}},
        {{"recv", "deck"}},
        {{"send", "deck"}, {"json", registration("r1")}},
        {{"recv", "deck"}},
        {{"close", "deck"}},
    }));
    ASSERT_TRUE(processEventsUntil([&] { return log.count("remaining 0 clients") == 1; }));
}

TEST(ConnectionPolicy, OnlyThisMachineAndTheRightOriginsGetThrough) {
    struct Case {
        const char* path;
        const char* peer;
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"/v1", "127.0.0.1", "", true},
        {"/v1", "127.200.3.4", "", true},
        {"/v1", "::1", "", true},
        {"/v1", "::ffff:127.0.0.1", "", true},
        {"/v1", "192.168.1.20", "", false},
        {"/v1", "::ffff:10.0.0.1", "", false},
        {"/v1", "fe80::1", "", false},
        {"/v1", "127.0.0.1", "null", false},
        {"/v1", "127.0.0.1", "https://account.example", false},
        {"/nlws", "127.0.0.1", "https://account.example", true},
        {"/kssd", "::1", "https://account.example", true},
        {"/nlws", "127.0.0.1", "", false},
        {"/nlws", "127.0.0.1", "https://account.example.evil", false},
        {"/kssd", "10.1.1.1", "https://account.example", false},
    };
    const ws::ConnectionPolicy policy({"https://account.example"});
    for (const auto& c : cases)
        EXPECT_EQ(!policy.refusal(c.path, QHostAddress(QString(c.peer)), QString(c.origin)).has_value(), c.allowed)
            << c.path << " " << c.peer << " " << c.origin;
}

TEST(LogRedaction, SecretsAreReplacedAtAnyDepth) {
    const json message{{"id", "1"},
                       {"payload", {{"clientKey", "k"}, {"list", json::array({{{"accessToken", "t"}}})}}},
                       {"actionObject", {{"user", "u"}}},
                       {"Password", "p"}};
    EXPECT_EQ(ws::redactedForLog(message),
              R"({"Password":"<redacted>","actionObject":"<redacted>","id":"1",)"
              R"("payload":{"clientKey":"<redacted>","list":[{"accessToken":"<redacted>"}]}})");
    EXPECT_EQ(ws::redactedForLog(json("\xff")), "\"\xEF\xBF\xBD\"") << "invalid UTF-8 is replaced, not thrown";
}

TEST(UrlPath, PathsNormaliseToTheirLookupForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"/v1", "/v1"}, {"/v1/", "/v1"}, {"v1/", "/v1"}, {"/", ""}, {"", ""}, {"//v1//", "//v1"}, {"/V1", "/V1"}};
    for (const auto& [path, normalised] : cases)
        EXPECT_EQ(ws::normalizeUrlPath(path), normalised) << path;
}

}  // namespace websocket_server_test
}  // namespace kestrane::wstest
