/*
 * Checks that connectActionsAndSessions routes what a bus service emits to the action handler and
 * the session monitor, and brings their answers back to it. A recording bus takes the service's
 * place: the tests emit its signals and compare the payloads that arrive in onSendToRendeval. The
 * first test emits on the thread that made the services and reads the answers at once; the second
 * emits from another thread and has to process events before an answer appears.
 */
#include "kestrane/desktop/ServiceWiring.hpp"
#include "kestrane/services/actions/AppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/sessions/AudioSessionMonitor.hpp"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrane {
namespace service_wiring_test {

using nlohmann::json;
using ::testing::ElementsAre;

// A bus service that keeps what the services send the front end.
class FrontEndRecorder final : public IBusService {
public:
    bool isKeyBindsEnabled() const override { return false; }
    bool sendMessage(json, std::uint32_t) override { return true; }
    void onSendToRendeval(rendeval::Message msg) override { sent.push_back(msg.payload.dump()); }

    std::vector<std::string> sent;
};

// The members are built in declaration order before the constructor's body runs, so all three
// exist when they are connected; the bus is destroyed last.
struct WiredServices {
    WiredServices() { connectActionsAndSessions(bus, actions, sessions); }

    FrontEndRecorder bus;
    AppActionHandler actions{[](std::string_view) { return std::string("https://support.test/"); }};
    AudioSessionMonitor sessions{[](const std::string& name) { return name; }};
};

const json kSessionStarted = {{"type", "AudioSessionStarted"},
                              {"object", {{"clientId", 12}, {"clientName", "obs"}}}};

TEST(ServiceWiring, ActionsAndSessionsAnswerThroughTheBusService) {
    WiredServices services;
    emit services.bus.uiAppMessageReceived("openURL", {{"url", "https://example.org/"}});
    emit services.bus.newInternallyManagedMessageReceived("AudioSessionStarted", kSessionStarted);
    emit services.bus.uiAppMessageReceived("GetConnectedAudioClients", json::object());
    // Only front-end actions reach the action handler.
    emit services.bus.newInternallyManagedMessageReceived("openURL", {{"url", "https://example.org/"}});
    // The order counts: the started session is answered unasked with the new list, then the
    // explicit request is answered. A fourth entry would fail the match, which is how the ignored
    // openURL shows. The JSON library sorts object keys, so "object" precedes "type".
    EXPECT_THAT(services.bus.sent,
                ElementsAre(R"({"object":{},"type":"openURL"})",
                            R"({"object":{"clients":["obs"]},"type":"ConnectedAudioClientsUpdated"})",
                            R"({"object":{"clients":["obs"]},"type":"GetConnectedAudioClients"})"));
}

TEST(ServiceWiring, MessagesFromTheReactorThreadAreHandledOnTheMainThread) {
    int argc = 1;
    char name[] = "wiring-test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    WiredServices services;
    std::thread reactor([&] { emit services.bus.newInternallyManagedMessageReceived("AudioSessionStarted", kSessionStarted); });
    reactor.join();
    EXPECT_TRUE(services.bus.sent.empty()) << "queued, not run on the emitting thread";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // bounds a failure only
    // A queued call runs only while this thread processes events, so the loop pumps until an
    // answer is recorded.
    while (services.bus.sent.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_THAT(services.bus.sent, ElementsAre(R"({"object":{"clients":["obs"]},"type":"ConnectedAudioClientsUpdated"})"));
}

}  // namespace service_wiring_test
}  // namespace kestrane
