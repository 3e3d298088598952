// The bridge over real sockets: in-process WebSocket clients against the server on a free loopback port.
#include "BridgeClient.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/rendeval/FrontendOrigin.hpp"
#include "kestrane/rendeval/Rendeval.hpp"

#include <QNetworkInterface>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

namespace kestrane::rendeval {
namespace {

using testing::BridgeClient;

// The length is passed explicitly, so the conversion does not rely on a terminating zero behind
// the origin's characters.
const QString kFrontend = QString::fromUtf8(kFrontendOrigin.data(), static_cast<qsizetype>(kFrontendOrigin.size()));
// A second accepted origin, which Rig hands to the bridge. The refused origins below include the
// same host with port 4174, so a match on the host alone would be noticed.
const QString kServedCopy = QStringLiteral("http://127.0.0.1:4173");

// A bridge listening on a port the system chose, recording what reaches its two handlers.
struct Rig {
    // Port 0 lets the system pick a free port, so rigs do not collide with each other or with a
    // running program. Both handlers are set before start(), so no frame can arrive while nothing
    // records it.
    Rig() : bridge(0, {kServedCopy}) {
        kittest::qtApplication();
        bridge.setAppMessageHandler([this](const nlohmann::json& value) { app.push_back(value); });
        bridge.setBusMessageHandler([this](const nlohmann::json& value) { bus.push_back(value); });
        bridge.start();
    }
    // The sockets the bridge let go are deleted later, by an event loop that the waits never return to.
    ~Rig() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    std::uint16_t port() const { return bridge.listeningPort(); }
    QUrl address() const { return bridge.address(); }

    // Declared before the bridge, so it is built first and destroyed last: lines the bridge logs
    // while it is constructed or destroyed still find the capture in place.
    bustest::LogCapture log;
    Rendeval bridge;
    std::vector<nlohmann::json> app;
    std::vector<nlohmann::json> bus;
};

TEST(Bridge, WritesOneCompactSortedUtf8TextToEveryClientInTheOrderSent) {
    Rig rig;
    ASSERT_NE(rig.port(), 0);
    BridgeClient first(rig.address(), kFrontend);
    BridgeClient second(rig.address(), kServedCopy);
    ASSERT_TRUE(first.settle() && second.settle());
    ASSERT_TRUE(first.connected && second.connected);
    ASSERT_TRUE(kittest::processEventsUntil([&] { return !first.disconnected && !second.disconnected; }));

    rig.bridge.sendMessage(MessageKind::AppMessage, {{"type", "x"}});
    rig.bridge.sendMessage(MessageKind::BusMessage, {{"type", "voiceSelected"}, {"object", {{"name", "Élan"}}}});
    rig.bridge.sendMessage(MessageKind::Data, {{"type", "y"}});
    // The envelope's own keys are sorted too, so "data" precedes "type". The kinds keep their
    // exact spelling: "AppMessage" and "BusMessage" with a capital, "data" without.
    const std::vector<std::string> expected{
        R"({"bridgeData":{"data":{"type":"x"},"type":"AppMessage"}})",
        R"({"bridgeData":{"data":{"object":{"name":"Élan"},"type":"voiceSelected"},"type":"BusMessage"}})",
        R"({"bridgeData":{"data":{"type":"y"},"type":"data"}})"};
    // Comparing the whole vectors checks order, count and bytes at once, for a client of each
    // accepted origin.
    for (auto* client : {&first, &second}) {
        ASSERT_TRUE(client->waitForMessages(3));
        EXPECT_EQ(client->received, expected);
    }
    // makeMessage() builds the same envelope without a socket, so its dump has to equal what the
    // clients read.
    EXPECT_EQ(Rendeval::makeMessage(MessageKind::AppMessage, {{"type", "x"}}).dump(), expected[0]);

    // The earlier client leaving does not stop the later one's messages.
    first.socket().close();
    // The next message is sent once the first client has seen its connection end, so that it
    // really meets a bridge with one client gone.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return first.disconnected; }));
    rig.bridge.sendMessage(MessageKind::AppMessage, {{"type", "after"}});
    // The received texts accumulate: three from the first part plus this one make four.
    ASSERT_TRUE(second.waitForMessages(4));
    EXPECT_EQ(second.received.back(), R"({"bridgeData":{"data":{"type":"after"},"type":"AppMessage"}})");
}

TEST(Bridge, AConnectionFromAnyOtherOriginIsClosedAndNeverSentTo) {
    Rig rig;
    // The accepted page is the control: the message it gets later proves that the bridge did send,
    // so the strangers' empty lists mean something.
    BridgeClient page(rig.address(), kFrontend);
    ASSERT_TRUE(page.settle() && page.connected);
    std::vector<std::unique_ptr<BridgeClient>> strangers;
    for (const auto& origin : {QStringLiteral("http://evil.example"), QStringLiteral("null"), QString(),
                               QStringLiteral("KS://"), QStringLiteral("http://127.0.0.1:4174")})
        strangers.push_back(std::make_unique<BridgeClient>(rig.address(), origin));
    for (auto& stranger : strangers) {
        EXPECT_TRUE(kittest::processEventsUntil([&] { return stranger->disconnected; }))
            << stranger->socket().origin().toStdString();
        // Sent after the connection has ended, this must not reach the app handler either; rig.app
        // is checked for that at the end of the test.
        stranger->send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"fromStranger"}}})");
    }
    rig.bridge.sendMessage(MessageKind::AppMessage, {{"type", "x"}});
    ASSERT_TRUE(page.waitForMessages(1));
    // The predicate is never true, so this simply runs the event loop for 100 ms, time in which a
    // message wrongly sent to a stranger would arrive.
    kittest::processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    for (auto& stranger : strangers)
        EXPECT_TRUE(stranger->received.empty()) << stranger->socket().origin().toStdString();
    EXPECT_TRUE(rig.app.empty());
}

// One row of the table: a raw text frame and what has to come of it. With both optionals empty the
// frame must be dropped without either handler being called.
struct Incoming {
    std::string name;
    std::string frame;
    // An empty optional means "not called", which differs from a call with JSON null: the row
    // KindUnderDataOnlyApp holds nlohmann::json() because its handler is called with null.
    std::optional<nlohmann::json> app;  // what the app-message handler receives, if called
    std::optional<nlohmann::json> bus;  // what the bus-message handler receives, if called
    // Left empty, it means the log is not checked, not that nothing may be logged. The default
    // lets rows leave the member out.
    std::string logged = {};            // a line that must be logged
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Incoming. Without it a failing row would be printed as raw bytes.
void PrintTo(const Incoming& incoming, std::ostream* out) { *out << incoming.name; }

class IncomingFrames : public ::testing::TestWithParam<Incoming> {};

// Each frame is followed by a marker the app handler receives: everything before it has been handled.
TEST_P(IncomingFrames, ReachTheHandlerTheirKindNames) {
    const auto& incoming = GetParam();
    Rig rig;
    BridgeClient page(rig.address(), kFrontend);
    ASSERT_TRUE(page.settle() && page.connected);
    // The app handler receives the whole value under "bridgeData", kind included, so the marker is
    // compared in that form and wrapped once more for sending.
    const nlohmann::json marker = {{"type", "AppMessage"}, {"data", {{"type", "marker"}}}};
    page.send(incoming.frame);
    page.send(nlohmann::json{{"bridgeData", marker}}.dump());
    // Waiting for a non-empty list would not do: a row with an app message puts its own entry
    // there before the marker arrives.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return !rig.app.empty() && rig.app.back() == marker; }));
    // With the marker removed, the list holds just what the tested frame caused.
    rig.app.pop_back();

    // Each expected list has no entry or one, so a second call, or a call of the wrong handler,
    // fails the comparison as well.
    std::vector<nlohmann::json> expectedApp;
    std::vector<nlohmann::json> expectedBus;
    if (incoming.app)
        expectedApp.push_back(*incoming.app);
    if (incoming.bus)
        expectedBus.push_back(*incoming.bus);
    EXPECT_EQ(rig.app, expectedApp);
    EXPECT_EQ(rig.bus, expectedBus);
    // The line has to appear exactly once; a repeated report fails too.
    if (!incoming.logged.empty()) {
        EXPECT_EQ(rig.log.count(incoming.logged), 1U) << incoming.logged;
    }
    EXPECT_FALSE(page.disconnected) << "the page's connection stays open";
}

// A bus message whose object holds `levels` nested arrays.
std::string nestedBusMessage(std::size_t levels) {
    // For two levels the object is [[]]. The arrays sit inside three JSON objects, so 100 levels
    // nest 103 deep, beyond the limit of 64. Even 100,000 levels take only about 200,000 bytes,
    // well below the message size limit, so it is the nesting that gets the frame refused.
    return R"({"bridgeData":{"type":"BusMessage","data":{"type":"x","object":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}}";
}

// The payload shared by the two rows whose app message is delivered with data.
const nlohmann::json kAppData = {{"type", "setHearMyself"}, {"object", {{"enabled", true}}}};

// The rows show that only the kind's first letter may change case: "appMessage" is delivered,
// spelled as it came, while "AppmESSAGE" is dropped. The bus handler gets the data alone, without
// the kind; it may also be taken from a nested "bridgeData", and a bus message with no data at all
// yields an empty object and a log line. Kinds such as "Quit" and "data" reach no handler from a
// client. The closing lambda makes each row's name part of the test's name, so names must be
// unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, IncomingFrames,
    ::testing::Values(
        Incoming{"AppMessage", R"({"bridgeData":{"type":"AppMessage","data":{"type":"setHearMyself","object":{"enabled":true}}}})",
                 nlohmann::json{{"type", "AppMessage"}, {"data", kAppData}}, std::nullopt},
        Incoming{"FirstLetterLowerCase", R"({ "bridgeData" : { "data":{"type":"setHearMyself","object":{"enabled":true}}, "type":"appMessage" } })",
                 nlohmann::json{{"type", "appMessage"}, {"data", kAppData}}, std::nullopt},
        Incoming{"OtherLetterCaseDiffers", R"({"bridgeData":{"type":"AppmESSAGE","data":{"type":"x"}}})", std::nullopt,
                 std::nullopt},
        Incoming{"AllLowerCase", R"({"bridgeData":{"type":"busmessage","data":{"type":"x"}}})", std::nullopt,
                 std::nullopt},
        Incoming{"BusMessage", R"({"bridgeData":{"type":"BusMessage","data":{"type":"playSound","object":{"id":"s"}}}})",
                 std::nullopt, nlohmann::json{{"type", "playSound"}, {"object", {{"id", "s"}}}}},
        Incoming{"BusMessageNested", R"({"bridgeData":{"type":"busMessage","bridgeData":{"data":{"type":"p"}}}})",
                 std::nullopt, nlohmann::json{{"type", "p"}}},
        Incoming{"BusMessageNestedNoObject", R"({"bridgeData":{"type":"BusMessage","bridgeData":5}})", std::nullopt,
                 std::nullopt},
        Incoming{"BusMessageWithoutData", R"({"bridgeData":{"type":"BusMessage"}})", std::nullopt,
                 nlohmann::json::object(), "Rendeval: message does not contain data"},
        Incoming{"KindUnderDataOnlyApp", R"({"data":{"type":"AppMessage"}})", nlohmann::json(), std::nullopt},
        Incoming{"KindUnderDataOnlyBus", R"({"data":{"type":"BusMessage"}})", std::nullopt, nlohmann::json::object(),
                 "Rendeval: message does not contain data"},
        Incoming{"Quit", R"({"bridgeData":{"type":"Quit","data":{"type":"x"}}})", std::nullopt, std::nullopt},
        Incoming{"QuitLowerCase", R"({"bridgeData":{"type":"quit"}})", std::nullopt, std::nullopt},
        Incoming{"DataKind", R"({"bridgeData":{"type":"data","data":{"type":"x"}}})", std::nullopt, std::nullopt},
        Incoming{"EmptyKind", R"({"bridgeData":{"type":"","data":{"type":"x"}}})", std::nullopt, std::nullopt},
        Incoming{"KindIsANumber", R"({"bridgeData":{"type":7,"data":{"type":"x"}}})", std::nullopt, std::nullopt},
        Incoming{"KindIsAnObject", R"({"bridgeData":{"type":{"BusMessage":1}}})", std::nullopt, std::nullopt},
        Incoming{"NoKind", R"({"bridgeData":{"data":{"type":"x"}}})", std::nullopt, std::nullopt},
        Incoming{"BridgeDataIsText", R"({"bridgeData":"AppMessage"})", std::nullopt, std::nullopt},
        Incoming{"NotAnObject", R"(["AppMessage"])", std::nullopt, std::nullopt},
        Incoming{"EmptyFrame", "", std::nullopt, std::nullopt},
        Incoming{"Unparsable", R"({"bridgeData":)", std::nullopt, std::nullopt, "Rendeval: error parsing message -> "},
        Incoming{"Comment", R"({"bridgeData":{"type":"AppMessage"} /* no */})", std::nullopt, std::nullopt,
                 "Rendeval: error parsing message -> "},
        Incoming{"NestedTooDeep", nestedBusMessage(100), std::nullopt, std::nullopt,
                 "Rendeval: error parsing message -> message nests deeper than 64 levels"},
        Incoming{"NestedSixteenThousandLevels", nestedBusMessage(16'000), std::nullopt, std::nullopt,
                 "Rendeval: error parsing message -> message nests deeper than 64 levels"},
        Incoming{"NestedHundredThousandLevels", nestedBusMessage(100'000), std::nullopt, std::nullopt,
                 "Rendeval: error parsing message -> message nests deeper than 64 levels"}),
    [](const auto& info) { return info.param.name; });

TEST(Bridge, AnEmptyFrameLogsNothing) {
    Rig rig;
    BridgeClient page(rig.address(), kFrontend);
    ASSERT_TRUE(page.settle() && page.connected);
    // Starting and connecting may log lines of their own, so the count is taken here and compared
    // with the one at the end.
    const auto linesBefore = rig.log.lines().size();
    page.send("");
    page.send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"marker"}}})");
    // The marker follows the empty frame on the same connection; once it is there, the empty frame
    // has been dealt with. The equal line count then also shows that an ordinary app message logs
    // nothing.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return rig.app.size() == 1; }));
    EXPECT_EQ(rig.log.lines().size(), linesBefore);
}

TEST(Bridge, AFailingHandlerIsReportedAndTheBridgeGoesOn) {
    Rig rig;
    // Replaces the rig's recording handler by one that throws: get<std::string>() on the number 12
    // sent below raises nlohmann's type_error 302, the number the log line must carry.
    rig.bridge.setBusMessageHandler([](const nlohmann::json& data) { (void)data.at("type").get<std::string>(); });
    BridgeClient page(rig.address(), kFrontend);
    ASSERT_TRUE(page.settle() && page.connected);
    page.send(R"({"bridgeData":{"type":"BusMessage","data":{"type":12}}})");
    page.send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"marker"}}})");
    // The marker arriving on the same connection shows that the exception did not end the reading
    // of later frames.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return rig.app.size() == 1; }));
    EXPECT_EQ(rig.log.count("Rendeval: error handling message -> [json.exception.type_error.302]"), 1U);
    EXPECT_FALSE(page.disconnected);
}

TEST(Bridge, AMessageBeyondTheLimitClosesItsConnectionNamingTheLimit) {
    Rig rig;
    BridgeClient page(rig.address(), kFrontend);
    ASSERT_TRUE(page.settle() && page.connected);
    // The JSON around the padding takes 55 bytes. With the limit of 1048576, the first frame has
    // 1048576 - 100 + 55 = 1048531 bytes and passes; the second has 200 more, 1048731, and does
    // not. A change to the envelope's text must keep the two on either side of the limit.
    const std::string padding(Rendeval::kMaxIncomingMessageBytes - 100, 'a');
    page.send(R"({"bridgeData":{"type":"AppMessage","data":{"type":")" + padding + R"("}}})");
    ASSERT_TRUE(kittest::processEventsUntil([&] { return rig.app.size() == 1; })) << "just below the limit";
    page.send(R"({"bridgeData":{"type":"AppMessage","data":{"type":")" + padding + std::string(200, 'b') + R"("}}})");
    ASSERT_TRUE(kittest::processEventsUntil([&] { return page.disconnected; }));
    // Still the one message from before: the oversized frame was not handed on, not even in part.
    EXPECT_EQ(rig.app.size(), 1U);
    // Waited for, because the client seeing the close does not tell whether the line is written
    // yet.
    EXPECT_TRUE(kittest::processEventsUntil([&] { return rig.log.count("limit of 1048576 bytes") == 1; }));

    // A fresh client can still join and be served: the limit costs the sender its connection, not
    // the bridge its service.
    BridgeClient again(rig.address(), kFrontend);
    ASSERT_TRUE(again.settle() && again.connected);
    rig.bridge.sendMessage(MessageKind::AppMessage, {{"type", "x"}});
    EXPECT_TRUE(again.waitForMessages(1));
}

TEST(Bridge, APortInUseLeavesTheBridgeSilent) {
    kittest::qtApplication();
    // Keeps the port occupied for the whole test, so it has to outlive the bridge. Rig is of no
    // use here, since its port 0 would get a free port.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    bustest::LogCapture log;
    Rendeval bridge(holder.serverPort(), {});
    bridge.start();
    EXPECT_EQ(log.count("Rendeval: could not start websocket server"), 1U);
    EXPECT_EQ(log.count("Rendeval: websocket server started"), 0U);
    // Port 0 stands for "not listening", which is also why the first test asserts a port other
    // than 0.
    EXPECT_EQ(bridge.listeningPort(), 0);
    // Sending without a server must simply do nothing; the 50 ms of events afterwards let a
    // delayed consequence show up.
    bridge.sendMessage(MessageKind::AppMessage, {{"type", "x"}});
    kittest::processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
}

// Any local program can open a loopback port and claim any Origin: only a connection that names this run's
// key, which the page's start URL alone carries, may join.
TEST(Bridge, AConnectionWithoutThisRunsKeyIsClosedAndNeverSentTo) {
    Rig rig;
    const QString key = rig.bridge.connectionKey();
    EXPECT_EQ(key.size(), 32);
    // The second bridge is never started, so the key has to exist from construction on, and each
    // object has to get its own.
    EXPECT_NE(key, Rendeval(0, {}).connectionKey());
    const QString base = QStringLiteral("ws://127.0.0.1:%1").arg(rig.port());
    std::vector<std::unique_ptr<BridgeClient>> strangers;
    // Near misses around the 32 characters: no path, an empty path, 31 characters, 33, capitals,
    // the key as a query, and the key behind another path segment. They all claim the accepted
    // origin, so the key alone decides.
    for (const QString& address : {base, base + QStringLiteral("/"), base + QStringLiteral("/") + key.left(31),
                                   base + QStringLiteral("/") + key + QStringLiteral("0"),
                                   base + QStringLiteral("/") + key.toUpper(),
                                   base + QStringLiteral("/?key=") + key,
                                   base + QStringLiteral("/x/") + key})
        strangers.push_back(std::make_unique<BridgeClient>(QUrl(address), kFrontend));
    // rig.address() carries the key already, so this client differs from the strangers in its URL
    // only.
    BridgeClient page(rig.address(), kFrontend);
    ASSERT_TRUE(page.settle() && page.connected);
    for (auto& stranger : strangers) {
        EXPECT_TRUE(kittest::processEventsUntil([&] { return stranger->disconnected; }))
            << stranger->socket().requestUrl().toString().toStdString();
        stranger->send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"fromStranger"}}})");
    }
    rig.bridge.sendMessage(MessageKind::AppMessage, {{"type", "x"}});
    ASSERT_TRUE(page.waitForMessages(1));
    for (auto& stranger : strangers)
        EXPECT_TRUE(stranger->received.empty());
    EXPECT_TRUE(rig.app.empty());
    // The key must not appear in the log, not even after connections were refused for lacking it.
    EXPECT_EQ(rig.log.count(key.toStdString()), 0u);
}

TEST(Bridge, ListensOnTheLoopbackAddressOnly) {
    Rig rig;
    // Ends up as the last IPv4 address found that is not a loopback one, if the machine has any.
    std::optional<QHostAddress> outside;
    for (const auto& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            outside = address;
    }
    if (!outside)
        GTEST_SKIP() << "this machine has no address besides the loopback one";
    QWebSocket socket(kFrontend);
    bool connected = false;
    bool failed = false;
    QObject::connect(&socket, &QWebSocket::connected, [&] { connected = true; });
    // QWebSocket::error names both a getter and a signal; qOverload selects the signal.
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&] { failed = true; });
    // Key and origin are both valid, so a failure to connect cannot be put down to the bridge
    // refusing them.
    socket.open(QUrl(QStringLiteral("ws://%1:%2/%3").arg(outside->toString()).arg(rig.port()).arg(rig.bridge.connectionKey())));
    // Either outcome ends the wait, so a wrongly accepted connection is reported by the check
    // below and not as a timeout.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return connected || failed; }));
    EXPECT_FALSE(connected);
}

}  // namespace
}  // namespace kestrane::rendeval
