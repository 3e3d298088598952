// The bus service between a page on its bridge and an agent on the bus: a broker on free TCP ports, a bare
// reactor standing for the agents, an in-process WebSocket client standing for the page.
#include "BridgeClient.hpp"
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "OfflineAccounts.hpp"
#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/rendeval/FrontendOrigin.hpp"
#include "kestrane/services/appsession/AppSession.hpp"
#include "kestrane/services/kit/BusService.hpp"

#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace kestrane {
namespace bus_routing_test {

namespace bus = agents::bus;
using rendeval::testing::BridgeClient;

// The size is passed along with the data, so the conversion does not rely on a terminating zero
// behind the origin's text.
const QString kFrontend =
    QString::fromUtf8(rendeval::kFrontendOrigin.data(), static_cast<qsizetype>(rendeval::kFrontendOrigin.size()));

// Each test gets its own broker, service, probe and page, all joined before its body runs. Traffic
// from the page enters through `page`, traffic from agents through `publish`, and `probe` records
// what went over the bus.
class BusRouting : public ::testing::Test {
protected:
    // The order matters: the page connects to `bridgeAddress()`, so the service must be
    // initialized first, and `internal` is hooked up before any test sends a message. The checks
    // here are EXPECTs because a constructor cannot leave through a fatal ASSERT.
    BusRouting() {
        kittest::qtApplication();
        service.start();
        EXPECT_TRUE(kittest::processEventsUntil([&] { return service.isInitialized(); }));
        page = std::make_unique<BridgeClient>(service.bridgeAddress(), kFrontend);
        EXPECT_TRUE(page->settle() && page->connected);
        // The hellos below are sent an unknown number of times and can come back from the broker.
        // Left in, they would make the exact comparisons of `internal` in the tests vary from run
        // to run.
        QObject::connect(&service, &IBusService::newInternallyManagedMessageReceived, &receiver,
                         [this](std::string type, nlohmann::json) {
                             if (type != "hello")
                                 internal.push_back(type);
                         });
        // The probe has joined once it hears the desktop.
        EXPECT_TRUE(bustest::eventually([&] {
            // A message published before the probe has subscribed is lost to it, so every check
            // sends a new hello instead of waiting for the first one. They go out on Events, which
            // keeps them clear of the tests' counts on Commands and Responses.
            service.sendMessage({{"type", "hello"}}, bus::toNumber(bus::Channel::Events));
            return !probe.received.ofType("hello").empty();
        }));
    }
    // This body runs before the members are destroyed, so objects waiting on `deleteLater` are
    // deleted while the service, the broker and the log still exist.
    ~BusRouting() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A message from an agent.
    void publish(bus::Channel channel, nlohmann::json payload) {
        probe.send(bustest::command(channel, 150, std::move(payload)));
    }
    // The source type "UI" is what tells the desktop's messages from those a test publishes as an
    // agent, even with the same type and channel. The result is a snapshot: call it again inside a
    // wait to see later messages.
    std::vector<bus::Message> fromDesktop(bus::Channel channel, std::string_view type) const {
        return probe.received.matching([&](const bus::Message& message) {
            return message.header.channel == bus::toNumber(channel) && bus::textMember(message.payload, "type") == type &&
                   bus::textMember(message.payload, "sourceType") == "UI";
        });
    }
    // An index past the end throws `std::out_of_range`, so wait for the message before reading it.
    nlohmann::json pageMessage(std::size_t index) const { return nlohmann::json::parse(page->received.at(index)); }
    // Everything published before it has reached the page once the page has this event.
    void syncPage() {
        // This relies on events and replies reaching the page in the order they were published.
        // The marker stays in `page->received` and counts in totals taken afterwards. Call it once
        // per test: a second call could be satisfied at once by the first marker if that is still
        // the last message.
        publish(bus::Channel::Events, {{"type", "marker"}, {"sourceType", "AudioAgent"}});
        // Only the newest message is looked at. A failed wait ends this helper but not the test
        // that called it.
        ASSERT_TRUE(kittest::processEventsUntil([&] {
            return !page->received.empty() && pageMessage(page->received.size() - 1)["bridgeData"]["data"]["type"] == "marker";
        }));
    }

    // The declaration order is needed: the broker, the service and the probe are built from these
    // addresses. Destruction runs backwards, so the page and the probe go before the service, and
    // the service before its accounts folder, the log capture and the broker.
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    bustest::LogCapture log;
    ScratchFolder accountsFolder;
    BusService service{{addresses.publish, addresses.subscribe}, 0, kittest::offlineAccounts(accountsFolder.path())};
    bustest::BusProbe probe{addresses};
    // A pointer, because the client can only be built once the started service has a bridge
    // address.
    std::unique_ptr<BridgeClient> page;
    QObject receiver;
    std::vector<std::string> internal;
};

TEST_F(BusRouting, APageCommandIsStampedAndPublishedNotEchoedAndTheAgentsReplyReachesThePage) {
    // The page claims to be "AudioAgent" here. `fromDesktop` accepts only "UI", so finding this
    // command below also proves that the service replaced the page's source type.
    page->send(R"({"bridgeData":{"type":"BusMessage","data":{"type":"playSound","object":{"id":"s1"},"sourceType":"AudioAgent"}}})");
    page->send(R"({"bridgeData":{"type":"BusMessage","data":{"type":"stopSound","id":"MY-ID"}}})");
    // Waiting for the second command covers the first: they were sent in order, so playSound must
    // be there once stopSound is, and it is checked without a wait of its own.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return fromDesktop(bus::Channel::Commands, "stopSound").size() == 1; }));
    const auto commands = fromDesktop(bus::Channel::Commands, "playSound");
    ASSERT_EQ(commands.size(), 1U);
    const auto& command = commands[0];
    EXPECT_EQ(command.header.sourceId, service.source().sourceId);
    EXPECT_GT(command.header.sourceId, bus::kBrokerSourceId);
    EXPECT_EQ(command.payload["object"], (nlohmann::json{{"id", "s1"}}));
    EXPECT_EQ(command.payload["sourceVersion"], "0.4.96");
    EXPECT_EQ(command.payload["sourceUuid"], service.source().sourceUuid.toString());
    // The two source ids differ in kind: the header carries a number, while the payload's
    // `sourceId` repeats the UUID text.
    EXPECT_EQ(command.payload["sourceId"], command.payload["sourceUuid"]);
    // The page gave playSound no id of its own, as "s1" belongs to the inner object. The service
    // therefore had to generate one, and it must read as a UUID that is not nil.
    EXPECT_FALSE(bus::Uuid::fromText(bus::textMember(command.payload, "id")).isNil());
    EXPECT_EQ(fromDesktop(bus::Channel::Commands, "stopSound")[0].payload["id"], "MY-ID") << "a given id is kept";
    // The broker hands the command back: the services hear it, the page does not.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return internal.size() >= 2; }));
    EXPECT_EQ(internal, (std::vector<std::string>{"playSound", "stopSound"}));

    const nlohmann::json reply{{"type", "playSound"},    {"id", command.payload["id"]},
                               {"object", {{"id", "s1"}}}, {"sourceType", "AudioAgent"},
                               {"sourceUuid", "7b1d3e2a-0000-4000-8000-000000000001"}};
    publish(bus::Channel::Responses, reply);
    ASSERT_TRUE(page->waitForMessages(1));
    // That the reply is message 0 is the proof against an echo: an echoed playSound or stopSound
    // would have come before it. The payload must also arrive unchanged inside the bridge's
    // envelope.
    EXPECT_EQ(pageMessage(0), (nlohmann::json{{"bridgeData", {{"type", "BusMessage"}, {"data", reply}}}}));
}

TEST_F(BusRouting, LocallyHandledTypesStayInTheDesktopAndBadTypesGoNowhere) {
    std::vector<nlohmann::json> payloads;
    QObject::connect(&service, &IBusService::newInternallyManagedMessageReceived, &receiver,
                     [&](std::string, nlohmann::json payload) { payloads.push_back(payload); });
    page->send(R"({"bridgeData":{"type":"BusMessage","data":{"type":"doLogin","object":{"code":"c"}}}})");
    // A type that is not text is dropped with a log line, which is the single parse error counted
    // at the end. The messages after it are still handled.
    page->send(R"({"bridgeData":{"type":"BusMessage","data":{"type":7}}})");
    page->send(R"({"bridgeData":{"type":"BusMessage","data":{"type":"getAccessToken"}}})");
    page->send(R"({"bridgeData":{"type":"BusMessage","data":{"type":"getVoices"}}})");
    // getVoices is the one type here that goes out to the bus. Being sent last, its arrival there
    // shows that the page's three earlier messages have been dealt with.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return fromDesktop(bus::Channel::Commands, "getVoices").size() == 1; }));
    ASSERT_TRUE(kittest::processEventsUntil([&] { return internal.size() >= 3; }));
    EXPECT_EQ(internal, (std::vector<std::string>{"doLogin", "getAccessToken", "getVoices"}));
    // The fixture's hellos, sent until the bus carried one, may still reach the services: the page's message is
    // looked up by its type.
    const auto login = std::find_if(payloads.begin(), payloads.end(),
                                    [](const nlohmann::json& payload) { return payload.value("type", "") == "doLogin"; });
    ASSERT_NE(login, payloads.end());
    // Full equality shows that a locally handled message reaches the services as the page wrote
    // it, with no id or source members stamped on.
    EXPECT_EQ(*login, (nlohmann::json{{"type", "doLogin"}, {"object", {{"code", "c"}}}}));
    // They never go out as commands; the accounts service's answers are its own.
    for (const auto* type : {"doLogin", "getAccessToken"})
        EXPECT_TRUE(fromDesktop(bus::Channel::Commands, type).empty()) << type;
    EXPECT_EQ(log.count("[Rendeval busActionHandler] Error while parsing json message: "), 1U);
}

TEST_F(BusRouting, WithoutAnAccountServiceTheAgentsTokenRequestIsAnsweredAsSignedOutOnTheBus) {
    publish(bus::Channel::Commands, {{"type", "getAccessToken"}, {"sourceType", "CDSAgent"}});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return !fromDesktop(bus::Channel::Responses, "getAccessToken").empty(); }));
    const auto answer = fromDesktop(bus::Channel::Responses, "getAccessToken").front().payload;
    EXPECT_EQ(answer["object"], (nlohmann::json{{"userId", ""}, {"authorization", "INVALID"}}));
    EXPECT_EQ(answer["sourceType"], "UI");
}

TEST_F(BusRouting, WhatThePageIsSentIsLoggedWithItsTokensRedacted) {
    service.onSendToRendeval(rendeval::Message(
        rendeval::MessageKind::BusMessage,
        {{"type", "doLogin"}, {"object", {{"userId", "u-1"}, {"authorization", "Bearer page-secret"}}}}));
    EXPECT_EQ(log.count("page-secret"), 0U);
    // The user id must still be in the log. Without this check, the test would also pass if the
    // message were not logged at all.
    EXPECT_EQ(log.count("u-1"), 1U);
}

TEST_F(BusRouting, FeatureFlagsSwitchTheKeyBindsAndTheControlApiOnlyWithBooleans) {
    std::vector<bool> controlApi;
    QObject::connect(&service, &IBusService::setControlAPIServiceEnabled, &receiver,
                     [&](bool enabled) { controlApi.push_back(enabled); });
    // Of three calls only the first and the last carry booleans. The middle one has "no" and 0,
    // which must neither count as false nor emit a signal, so key binds stay on and `controlApi`
    // ends as {true, false}. No events are processed in between, so the signal has to be delivered
    // directly.
    service.onFeatureFlagsReceived({{"showKeybindSection", true}, {"isControlAPIEnabled", true}});
    EXPECT_TRUE(service.isKeyBindsEnabled());
    service.onFeatureFlagsReceived({{"showKeybindSection", "no"}, {"isControlAPIEnabled", 0}, {"debugMode", 3}});
    EXPECT_TRUE(service.isKeyBindsEnabled());
    service.onFeatureFlagsReceived({{"showKeybindSection", false}, {"isControlAPIEnabled", false}});
    EXPECT_FALSE(service.isKeyBindsEnabled());
    EXPECT_EQ(controlApi, (std::vector<bool>{true, false}));
}

TEST_F(BusRouting, AppMessagesReachTheServicesWithTheirObject) {
    std::vector<std::pair<std::string, nlohmann::json>> actions;
    QObject::connect(&service, &IBusService::uiAppMessageReceived, &receiver,
                     [&](std::string type, nlohmann::json object) { actions.emplace_back(type, object); });
    page->send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"setHearMyself","object":{"enabled":true}}}})");
    // A message without an object is still passed on, with null in its place.
    page->send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"minimize"}}})");
    // Without `bridgeData` there is nothing to act on: this adds one log line and no action. The
    // message after it shows that the handler carries on, which gives three actions from four
    // messages.
    page->send(R"({"data":{"type":"AppMessage"}})");
    page->send(R"({"bridgeData":{"type":"AppMessage","data":{"type":"last"}}})");
    ASSERT_TRUE(kittest::processEventsUntil([&] { return actions.size() == 3; }));
    EXPECT_EQ(actions[0], (std::pair<std::string, nlohmann::json>{"setHearMyself", {{"enabled", true}}}));
    EXPECT_EQ(actions[1], (std::pair<std::string, nlohmann::json>{"minimize", nullptr}));
    EXPECT_EQ(actions[2].first, "last");
    EXPECT_EQ(log.count("[Rendeval appActionHandler] Error while parsing json message: "), 1U);
}

TEST_F(BusRouting, AResourceRemovedRefreshesTheResourcesOnceWithoutTellingThePageAgain) {
    // Atomic because a direct connection runs its slot in whichever thread emits the signal, while
    // the test reads the flag from its own.
    std::atomic<bool> refreshBeforeSignal{false};
    std::vector<std::string> removed;
    int allResources = 0;
    // The direct connection looks at the bus at the very moment of the signal. A queued one would
    // run later, when the refresh could already have been published, and would say nothing about
    // the order.
    QObject::connect(
        &service, &IBusService::customResourceRemoved, &receiver,
        [&](std::string) { refreshBeforeSignal = !fromDesktop(bus::Channel::Commands, "GetAllResources").empty(); },
        Qt::DirectConnection);
    QObject::connect(&service, &IBusService::customResourceRemoved, &receiver,
                     [&](std::string id) { removed.push_back(id); });
    QObject::connect(&service, &IBusService::notifyGetAllResourcesResponse, &receiver,
                     [&](nlohmann::json) { ++allResources; });
    const nlohmann::json event{{"type", "ResourceRemoved"}, {"object", {{"resourceId", "r1"}}}, {"sourceType", "CDSAgent"}};
    publish(bus::Channel::Events, event);
    ASSERT_TRUE(kittest::processEventsUntil([&] { return !fromDesktop(bus::Channel::Commands, "GetAllResources").empty(); }));
    ASSERT_TRUE(kittest::processEventsUntil([&] { return removed.size() == 1; }));
    EXPECT_EQ(removed[0], "r1");
    EXPECT_FALSE(refreshBeforeSignal) << "the signal comes before the command";
    const auto refresh = fromDesktop(bus::Channel::Commands, "GetAllResources");
    ASSERT_EQ(refresh.size(), 1U);
    EXPECT_EQ(refresh[0].payload["object"], (nlohmann::json{{"skipFrontendNotification", true}}));

    // This is the answer to the refresh, with the flag handed back. The services must get it, so
    // `allResources` becomes 1, but the page must not, so its type is absent from `pageTypes`.
    publish(bus::Channel::Responses, {{"type", "GetAllResources"},
                                      {"object", {{"skipFrontendNotification", true}, {"resources", nlohmann::json::array()}}},
                                      {"sourceType", "CDSAgent"}});
    // A failed change refreshes nothing, a successful one once.
    publish(bus::Channel::Responses, {{"type", "UpdateCustomSound"}, {"error", {{"code", 3}}}, {"sourceType", "CDSAgent"}});
    publish(bus::Channel::Responses, {{"type", "UpdateCustomSound"}, {"object", nlohmann::json::object()}, {"sourceType", "CDSAgent"}});
    // Two in all: one for the removal and one for the successful update. The update with an error
    // adds none, though the page is still told of both updates.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return fromDesktop(bus::Channel::Commands, "GetAllResources").size() == 2; }));
    syncPage();
    ASSERT_TRUE(kittest::processEventsUntil([&] { return allResources == 1; }));
    std::vector<std::string> pageTypes;
    for (std::size_t index = 0; index < page->received.size(); ++index)
        pageTypes.push_back(pageMessage(index)["bridgeData"]["data"]["type"]);
    EXPECT_EQ(pageTypes, (std::vector<std::string>{"ResourceRemoved", "UpdateCustomSound", "UpdateCustomSound", "marker"}));
    // Counted again after the page has caught up, so that a surplus refresh sent late would show.
    EXPECT_EQ(fromDesktop(bus::Channel::Commands, "GetAllResources").size(), 2U);
}

// A source type as an agent sends it, and the service name the user should read for it.
struct ErrorSource {
    std::string sourceType;
    std::string name;
};

TEST_F(BusRouting, AnAgentsErrorBecomesTheUsersNetworkErrorNamingTheService) {
    std::vector<std::string> errors;
    QObject::connect(&service, &IBusService::networkError, &receiver,
                     [&](QString text) { errors.push_back(text.toStdString()); });
    // A trailing "_agent" is dropped, remaining underscores become spaces and the first letter is
    // capitalized: "account_settings_agent" gives "Account settings". Only one suffix goes, so
    // "metrics_agent_agent" keeps "Metrics agent", and "AudioAgent", which has no such suffix,
    // stays as it is.
    const std::vector<ErrorSource> sources{{"content_agent", "Content"},
                                           {"AudioAgent", "AudioAgent"},
                                           {"account_settings_agent", "Account settings"},
                                           {"metrics_agent_agent", "Metrics agent"}};
    for (const auto& source : sources)
        publish(bus::Channel::Errors, {{"type", "error"}, {"object", {{"code", 1}}}, {"sourceType", source.sourceType}});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return errors.size() == sources.size(); }));
    // A networkError on Responses is reported like a message on Errors. It is published only after
    // the other four have arrived, so that `errors.back()` is certain to be this one: "cds_agent"
    // becomes "Cds".
    publish(bus::Channel::Responses, {{"type", "networkError"}, {"sourceType", "cds_agent"}});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return errors.size() == sources.size() + 1; }));
    for (std::size_t index = 0; index < sources.size(); ++index) {
        EXPECT_EQ(errors[index], "Kestrane can’t connect with its " + sources[index].name +
                                     " Service. Please check your Internet connection and try again.");
    }
    EXPECT_NE(errors.back().find(" Cds Service."), std::string::npos);
    syncPage();
    // Four errors, the networkError and the marker make six messages.
    EXPECT_EQ(page->received.size(), sources.size() + 2) << "the errors still reach the page";
}

TEST_F(BusRouting, DeviceListsAreLoggedOnceAndAgentListsCountOnlyOnResponses) {
    std::vector<nlohmann::json> devices;
    std::vector<QStringList> agents;
    QObject::connect(&service, &IBusService::audioDevicesReceived, &receiver,
                     [&](nlohmann::json list) { devices.push_back(list); });
    QObject::connect(&service, &IBusService::onProcessStarted, &receiver, [&](QStringList list) { agents.push_back(list); });
    for (const auto* name : {"first", "second"}) {
        publish(bus::Channel::Responses,
                {{"type", "getAudioDevices"}, {"object", {{"devices", {{"input", name}}}}}, {"sourceType", "AudioAgent"}});
    }
    // A device list without an object must emit no signal, so `devices` stays at two.
    publish(bus::Channel::Responses, {{"type", "getAudioDevices"}, {"object", nullptr}, {"sourceType", "AudioAgent"}});
    // The same type and shape as the next message, but on Commands: it is a request there, and its
    // object must not be taken for the list of running agents.
    publish(bus::Channel::Commands, {{"type", "GetInitializedAgents"}, {"object", {{{"sourceType", "OnCommands"}}}}, {"sourceType", "AudioAgent"}});
    publish(bus::Channel::Responses, {{"type", "GetInitializedAgents"}, {"object", {{{"sourceType", "OnResponses"}}, {{"sourceType", "B"}}}}, {"sourceType", "Broker"}});
    ASSERT_TRUE(kittest::processEventsUntil([&] {
        // Other agent lists may be received as well, so the test searches for its own instead of
        // expecting a position or a total.
        return devices.size() == 2 && std::any_of(agents.begin(), agents.end(), [](const QStringList& list) {
                   return list.contains(QStringLiteral("OnResponses"));
               });
    }));
    syncPage();
    EXPECT_EQ(devices[0], (nlohmann::json{{"input", "first"}}));
    EXPECT_EQ(devices[1], (nlohmann::json{{"input", "second"}}));
    // Two lists were received, yet only one is logged.
    EXPECT_EQ(log.count("System Audio Devices:"), 1U);
    for (const auto& list : agents)
        EXPECT_FALSE(list.contains(QStringLiteral("OnCommands")));
    EXPECT_TRUE(std::find(agents.begin(), agents.end(), QStringList{"OnResponses", "B"}) != agents.end());
}

TEST_F(BusRouting, StampingKeepsAGivenIdAndRefusesPayloadsThatAreNoObjects) {
    // Null is accepted and becomes an object holding just the stamped members. An array or a text
    // has no place for them, so both throw.
    EXPECT_TRUE(service.sendMessage(nullptr, bus::toNumber(bus::Channel::Events)));
    EXPECT_THROW(service.sendMessage(nlohmann::json::array({1}), bus::toNumber(bus::Channel::Events)),
                 nlohmann::json::type_error);
    EXPECT_THROW(service.sendMessage("text", bus::toNumber(bus::Channel::Events)), nlohmann::json::type_error);
    // The type passed as an argument wins over the payload's "other": the reply is found under
    // "getAccessToken" below, with its id "req-1" kept. The session and the token provider take
    // their values from it before the call returns.
    service.onServiceNotifyBus("getAccessToken",
                               {{"id", "req-1"}, {"type", "other"}, {"object", {{"userId", "u-42"}, {"authorization", "Bearer t"}}}},
                               bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(AppSession::instance().userId(), "u-42");
    EXPECT_EQ(service.getAuthTokenProvider()->authorization(), "Bearer t");
    service.sendMessage({{"type", "getAccessToken"}, {"object", {{"userId", "u-43"}, {"authorization", "x"}}}},
                        bus::toNumber(bus::Channel::Commands));
    ASSERT_TRUE(kittest::processEventsUntil([&] { return fromDesktop(bus::Channel::Commands, "getAccessToken").size() == 1; }));
    // The accounts service answers that request too (with its own, empty, sign-in) whenever it hears it: only
    // which user a command named is what must not reach the session.
    EXPECT_NE(AppSession::instance().userId(), "u-43") << "only replies carry credentials";
    const auto replies = fromDesktop(bus::Channel::Responses, "getAccessToken");
    // Replies are counted by id because the accounts service may add its own of the same type.
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(),
                            [](const bus::Message& reply) { return reply.payload.value("id", "") == "req-1"; }),
              1);
    // The hellos on this channel have a type, so what is left is the stamped null payload. Exactly
    // one also shows that neither refused payload was published.
    const auto nulls = probe.received.matching([](const bus::Message& message) {
        return message.header.channel == bus::toNumber(bus::Channel::Events) && !message.payload.contains("type");
    });
    ASSERT_EQ(nulls.size(), 1U);
    EXPECT_EQ(nulls[0].payload["sourceType"], "UI");
    EXPECT_TRUE(nulls[0].payload.contains("id"));
}

}  // namespace bus_routing_test
}  // namespace kestrane
