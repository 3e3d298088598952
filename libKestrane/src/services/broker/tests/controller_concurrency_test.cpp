/*
 * Feeds a messages controller from the test thread while its loop runs on a worker thread, and
 * checks what it handles, drops, logs and answers. Most tests pass messages straight to
 * onMessage() with no broker; the last one sends a request through a real broker and reads the
 * reply. Handlers are registered first, then the thread starts, then an InitAck completes the
 * handshake, because commands before that are dropped. Results come back through inboxes, the
 * captured log and the handshake callback, which the tests poll with eventually(). A test that
 * expects nothing to happen sends a later marker message or waits a few ticks.
 */
#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

namespace kestrane::bustest {
namespace {

using bus::Channel;
using bus::SourceType;

// The id of every message the controller generates in the fixtures below. Since it is known in
// advance, a test can write the InitAck that answers the controller's own InitComplete, or one
// that answers somebody else's.
constexpr const char* kHandshakeId = "5d8f0a52-1c1e-4c0b-9e0e-3f2a3c6b7d10";

// Records what it handles, with the time, and answers with what the reply function makes of it.
class RecordingHandler final : public bus::MessageHandlerBase {
public:
    using Reply = std::function<std::optional<bus::Message>(const bus::Message&)>;

    RecordingHandler(Channel channel, std::string type, Inbox& inbox, Reply reply = {})
        : key_{bus::toNumber(channel), std::move(type)}, inbox_(inbox), reply_(std::move(reply)) {}
    // Records before it calls the reply function, so a message shows in the inbox even while its
    // reply still blocks or when it throws. The tests of the busy queue and of the failing handler
    // rely on this order.
    std::optional<bus::Message> handle(const bus::Message& message) override {
        inbox_.add(message);
        return reply_ ? reply_(message) : std::nullopt;
    }
    bus::MessageKey key() const override { return key_; }

private:
    bus::MessageKey key_;
    // Held by reference: the inbox must outlive the controller that owns this handler.
    Inbox& inbox_;
    Reply reply_;
};

// The default sender is the desktop's kind, "UI". A test passes "AudioAgent", the controller's own
// kind, to check that such a message is not handled.
nlohmann::json payload(const std::string& type, const std::string& id, const std::string& sourceType = "UI") {
    return {{"type", type}, {"id", id}, {"sourceType", sourceType}};
}

// The broker's answer to an InitComplete: `requestId` must repeat the id of the request, and
// `assigned` is the source id the controller then takes on.
bus::Message initAck(const std::string& requestId, std::uint32_t assigned) {
    return command(
        Channel::Init, 1,
        {{"type", "InitAck"}, {"id", requestId}, {"object", {{"sourceId", assigned}}}, {"sourceType", "Broker"}});
}

// A controller whose messages are handed in directly; its reactor is never run, so nothing it sends
// leaves the process, and its InitComplete always carries kHandshakeId.
class ControllerWithoutBus : public testing::Test {
protected:
    // Builds the thread but does not start it, so that each test can register its handlers first.
    // The base members, tickPeriod and the reactor among them, are already initialized when this
    // body runs.
    ControllerWithoutBus() {
        auto config = participantConfig(SourceType::AudioAgent, [this](std::uint32_t id) {
            std::lock_guard lock(handshakeMutex);
            handshakeIds.push_back(id);
        });
        config.messageIdGenerator = [] { return bus::Uuid::fromText(kHandshakeId); };
        config.tickPeriod = tickPeriod;
        controller = std::make_unique<bus::MessagesControllerImpl>(reactor, std::move(config));
        thread = std::make_unique<bus::WorkerThread>([this] { controller->runLoop(); },
                                                     [this] { controller->scheduleStop(); });
    }
    // Stops the loop while the controller, the inboxes and the handshake list it works with still
    // exist.
    ~ControllerWithoutBus() override { thread->stop(); }

    // Answers the controller's request with source id 104. A failed ASSERT in here returns from
    // this helper only; the calling test goes on, already marked as failed.
    void completeHandshake() {
        controller->onMessage(initAck(kHandshakeId, 104));
        ASSERT_TRUE(eventually([&] { return controller->isInitialized(); }));
    }

    std::chrono::milliseconds tickPeriod{10};
    // Declared before the reactor and the controller, so it captures what they log from
    // construction to destruction and puts the previous logger back after both are gone.
    LogCapture log;
    // Ports on which nobody listens: the reactor gets well-formed addresses to be built with, but
    // no peer.
    BusAddresses nowhere = BusAddresses::onFreePorts();
    bus::Reactor reactor{
        bus::ReactorConfig{nullptr, nullptr, nowhere.publish, nowhere.subscribe, std::chrono::milliseconds(10)}};
    std::vector<std::uint32_t> assignedIds() {
        std::lock_guard lock(handshakeMutex);
        return handshakeIds;
    }

    // Guards handshakeIds, which the handshake callback fills while the test thread reads it.
    std::mutex handshakeMutex;
    std::vector<std::uint32_t> handshakeIds;
    // The inboxes and the reactor stand above the controller, and the controller above its thread.
    // Members are destroyed in reverse, so nothing goes while something that refers to it is left.
    Inbox handled;
    Inbox otherHandled;
    std::unique_ptr<bus::MessagesControllerImpl> controller;
    std::unique_ptr<bus::WorkerThread> thread;
};

TEST_F(ControllerWithoutBus, DropsEverythingButItsInitAckBeforeTheHandshake) {
    ASSERT_TRUE(
        controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "playSound", handled)));
    thread->start();
    controller->onMessage(command(Channel::Commands, 5, payload("playSound", "early")));
    controller->onMessage(initAck("someone-elses-request", 103));
    // There is no event to wait for when messages are ignored, so the loop gets five tick periods,
    // 50 ms, to do something wrong with them.
    std::this_thread::sleep_for(tickPeriod * 5);
    EXPECT_FALSE(controller->isInitialized());

    completeHandshake();
    // Waits separately for the callback: isInitialized() alone does not tell that it has run.
    ASSERT_TRUE(eventually([&] { return !assignedIds().empty(); }));
    EXPECT_EQ(assignedIds(), std::vector<std::uint32_t>{104});
    EXPECT_EQ(controller->source().sourceId, 104u);

    controller->onMessage(initAck(kHandshakeId, 110));  // a late duplicate changes nothing
    controller->onMessage(command(Channel::Commands, 5, payload("playSound", "late")));
    // This command was handed in after the duplicate InitAck, so once it is handled the duplicate
    // has had its turn and the ids can be compared. A size of one also shows that "early" was
    // dropped and not kept for later.
    ASSERT_TRUE(eventually([&] { return handled.ofType("playSound").size() == 1; }));
    EXPECT_EQ(handled.ofType("playSound")[0].payload["id"], "late");
    EXPECT_EQ(assignedIds(), std::vector<std::uint32_t>{104});
    EXPECT_EQ(controller->source().sourceId, 104u);
}

// Handlers are found by channel and type together: two of them share the type "ping" and differ in
// channel alone.
TEST_F(ControllerWithoutBus, DispatchesByChannelAndType) {
    controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "ping", handled));
    Inbox& events = otherHandled;
    controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Events, "ping", events));
    thread->start();
    completeHandshake();

    controller->onMessage(command(Channel::Events, 5, payload("ping", "as-event")));
    controller->onMessage(command(Channel::Commands, 5, payload("ping", "as-command")));
    controller->onMessage(command(Channel::Commands, 5, payload("unknownType", "no-handler")));
    controller->onMessage(command(Channel::Commands, 5, {{"id", "no-type"}}));
    // Same channel and type as a handled ping, but sent by the controller's own source type, so
    // the handler must not see it.
    controller->onMessage(command(Channel::Commands, 5, payload("ping", "from-own-kind", "AudioAgent")));
    controller->onMessage(command(Channel::Commands, 5, payload("ping", "marker")));
    // Of the four messages between "as-command" and the end only "marker" may reach this handler.
    // Finding it at index 1 shows the others were dropped, not merely late.
    ASSERT_TRUE(eventually([&] { return handled.ofType("ping").size() == 2; }));

    const auto commands = handled.ofType("ping");
    EXPECT_EQ(commands[0].payload["id"], "as-command");
    EXPECT_EQ(commands[1].payload["id"], "marker");
    ASSERT_EQ(events.ofType("ping").size(), 1u);
    EXPECT_EQ(events.ofType("ping")[0].payload["id"], "as-event");
    EXPECT_EQ(
        log.count("debug Can't find a handler for message, channel=Commands, sourceType=UI, messageType=unknownType"),
        1u);
}

// A controller whose tick period is far longer than any test: whatever it handles, it handled because
// the message woke it.
class ControllerThatRarelyTicks : public ControllerWithoutBus {
protected:
    ControllerThatRarelyTicks() { remake({}); }

    // Replaces the controller the base class built, the thread first because its functions use the
    // controller. Handlers belong to the old controller, so call this before registering any and
    // before starting the thread. Without a limit the configuration's default stays.
    void remake(std::optional<std::size_t> maxQueuedMessages) {
        thread.reset();
        controller.reset();
        auto config = participantConfig(SourceType::AudioAgent);
        config.messageIdGenerator = [] { return bus::Uuid::fromText(kHandshakeId); };
        // Far beyond the ten seconds eventually() waits, so a missed wake-up fails the test
        // instead of being made good by the next tick.
        config.tickPeriod = std::chrono::hours(1);
        if (maxQueuedMessages)
            config.maxQueuedMessages = *maxQueuedMessages;
        controller = std::make_unique<bus::MessagesControllerImpl>(reactor, std::move(config));
        thread = std::make_unique<bus::WorkerThread>([this] { controller->runLoop(); },
                                                     [this] { controller->scheduleStop(); });
    }
};

TEST_F(ControllerThatRarelyTicks, HandlesEveryMessageAsItArrives) {
    controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "ping", handled));
    thread->start();
    completeHandshake();
    for (int round = 0; round < 3; ++round) {
        for (int index = 0; index < 100; ++index)
            controller->onMessage(command(Channel::Commands, 5, payload("ping", std::to_string(index))));
        // Waiting for the whole round lets the loop run out of work, so the next round has to wake
        // it again.
        ASSERT_TRUE(eventually([&] { return handled.ofType("ping").size() == 100u * (round + 1); }));
    }
    const auto pings = handled.ofType("ping");
    // Also checks the order: each round numbers its messages from 0, so the ping at index 205 must
    // carry the id "5".
    for (std::size_t index = 0; index < pings.size(); ++index)
        EXPECT_EQ(pings[index].payload["id"], std::to_string(index % 100));
}

TEST_F(ControllerThatRarelyTicks, DropsWhatABusyQueueCannotHoldAndLogsHowMany) {
    remake(4);
    std::promise<void> release;
    // Shared because the lambda goes into a std::function, which needs a copyable callable. If an
    // assertion ends the test early, destroying the promise also makes the future ready, so the
    // handler does not block for good.
    std::shared_future<void> released = release.get_future().share();
    controller->registerHandler(
        std::make_unique<RecordingHandler>(Channel::Commands, "slow", handled, [released](const bus::Message&) {
            released.wait();
            return std::nullopt;
        }));
    thread->start();
    completeHandshake();
    controller->onMessage(command(Channel::Commands, 5, payload("slow", "busy")));
    // "busy" must have left the queue before the ten others come. It is then inside the handler,
    // four of the ten fill the queue and six are dropped. Were it still waiting, it would take one
    // of the four places.
    ASSERT_TRUE(eventually([&] { return handled.ofType("slow").size() == 1; }));
    for (int index = 0; index < 10; ++index)
        controller->onMessage(command(Channel::Commands, 5, payload("slow", std::to_string(index))));
    release.set_value();

    // "busy" and the four queued messages make five; the other six of the eleven appear only in
    // the log line.
    ASSERT_TRUE(eventually([&] { return handled.ofType("slow").size() == 5; }));
    ASSERT_TRUE(eventually(
        [&] { return log.count("error Dropped 6 bus messages: more than 4 were waiting to be handled") == 1; }));
    controller->onMessage(command(Channel::Commands, 5, payload("slow", "after")));
    ASSERT_TRUE(eventually([&] { return handled.ofType("slow").size() == 6; }));
    EXPECT_EQ(handled.ofType("slow").back().payload["id"], "after");
}

// Sends 1000 messages without a handler against a limit of four: they must not use up places in
// the queue, or the ping behind them could be lost.
TEST_F(ControllerThatRarelyTicks, MessagesNoHandlerTakesNeverCrowdOutTheRequestsBehindThem) {
    remake(4);
    controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "ping", handled));
    thread->start();
    completeHandshake();
    for (int index = 0; index < 1000; ++index)
        controller->onMessage(command(Channel::Commands, 5, payload("unknownType", std::to_string(index))));
    controller->onMessage(command(Channel::Commands, 5, payload("ping", "after the flood")));

    ASSERT_TRUE(eventually([&] { return handled.ofType("ping").size() == 1; }));
    EXPECT_EQ(handled.ofType("ping")[0].payload["id"], "after the flood");
    EXPECT_EQ(log.count("Dropped"), 0u);
    // The flood is folded into one line: one message named and the other 999 counted.
    EXPECT_EQ(log.count("debug Can't find a handler for message, channel=Commands, sourceType=UI, "
                        "messageType=unknownType (and 999 more since)"),
              1u);
}

TEST_F(ControllerWithoutBus, HandlerFailureIsLoggedAndTheLoopGoesOn) {
    // The return type is spelled out because a body that only throws would deduce void, which does
    // not convert to the handler's reply type.
    controller->registerHandler(std::make_unique<RecordingHandler>(
        Channel::Commands, "boom", handled,
        [](const bus::Message&) -> std::optional<bus::Message> { throw std::runtime_error("handler failed"); }));
    controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "after", handled));
    thread->start();
    completeHandshake();
    controller->onMessage(command(Channel::Commands, 5, payload("boom", "1")));
    controller->onMessage(command(Channel::Commands, 5, payload("after", "2")));
    ASSERT_TRUE(eventually([&] { return handled.ofType("after").size() == 1; }));
    EXPECT_EQ(log.count("handler failed"), 1u);
}

TEST_F(ControllerWithoutBus, RegistrationRefusesNullAndTakenKeys) {
    EXPECT_FALSE(controller->registerHandler(nullptr));
    EXPECT_EQ(log.count("warning Can't register a null handler!"), 1u);
    Inbox& second = otherHandled;
    EXPECT_TRUE(controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "dup", handled)));
    EXPECT_FALSE(controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Commands, "dup", second)));
    // The controller's own InitAck handler holds its key too.
    EXPECT_FALSE(controller->registerHandler(std::make_unique<RecordingHandler>(Channel::Init, "InitAck", second)));

    thread->start();
    completeHandshake();
    // Shows that the refused handler did not replace the first one: the message reaches the first
    // inbox and the second stays empty.
    controller->onMessage(command(Channel::Commands, 5, payload("dup", "1")));
    ASSERT_TRUE(eventually([&] { return handled.ofType("dup").size() == 1; }));
    EXPECT_TRUE(second.ofType("dup").empty());
}

TEST_F(ControllerWithoutBus, SecondStopOnlyLogs) {
    thread->start();
    controller->scheduleStop();
    controller->scheduleStop();
    // Counted before the fixture stops the thread, whose stop function calls scheduleStop() as
    // well.
    EXPECT_EQ(log.count("Can't stop controller - it is already scheduled for stop!"), 1u);
}

TEST(ControllerOnTheBus, ReplyIsPublishedStampedWithTheRepliersIdentity) {
    LogCapture log;
    const BusAddresses addresses = BusAddresses::onFreePorts();
    BrokerThread broker(addresses);
    BusProbe probe(addresses);
    // Written by the handshake callback and polled by the test thread; 0 stands for no id assigned
    // yet.
    std::atomic<std::uint32_t> assigned{0};
    const auto config = participantConfig(SourceType::AudioAgent, [&](std::uint32_t id) { assigned = id; });
    Inbox handled;
    Participant agent(addresses, config);
    agent.controller().registerHandler(
        std::make_unique<RecordingHandler>(Channel::Commands, "echo", handled, [](const bus::Message& request) {
            // The handler leaves the source id at 0 and names no source; the checks below expect
            // the controller to fill in its own identity before publishing.
            return std::optional<bus::Message>(
                command(Channel::Responses, 0,
                        {{"type", "echo"}, {"id", request.payload["id"]}, {"object", request.payload["object"]}}));
        }));
    agent.start();
    ASSERT_TRUE(eventually([&] { return assigned != 0; }));

    // Sends the request again on each poll, since ZeroMQ drops what is published before a
    // subscription has arrived. Several replies may come back, and the first is examined.
    ASSERT_TRUE(eventually([&] {
        probe.send(command(Channel::Commands, 5,
                           {{"type", "echo"}, {"id", "e1"}, {"object", {{"n", 1}}}, {"sourceType", "UI"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !probe.received
                    .matching([](const bus::Message& m) {
                        return m.header.channel == bus::toNumber(Channel::Responses) &&
                               m.payload.value("type", "") == "echo";
                    })
                    .empty();
    }));
    const auto reply =
        probe.received
            .matching([](const bus::Message& m) { return m.header.channel == bus::toNumber(Channel::Responses); })
            .front();
    EXPECT_EQ(reply.header.sourceId, assigned.load());
    EXPECT_EQ(reply.payload["id"], "e1");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(reply.payload["object"], (nlohmann::json{{"n", 1}}));
    EXPECT_EQ(reply.payload["sourceUuid"], config.source.sourceUuid.toString());
    EXPECT_EQ(reply.payload["sourceType"], "AudioAgent");
    EXPECT_EQ(reply.payload["sourceVersion"], "0.7.37");

    // Its InitComplete went out every second with its identity until the broker answered.
    const auto initCompletes = probe.received.ofType("InitComplete");
    ASSERT_FALSE(initCompletes.empty());
    EXPECT_EQ(initCompletes[0].header.channel, bus::toNumber(Channel::Init));
    // The InitComplete is what asks for an id, so it still goes out with 0.
    EXPECT_EQ(initCompletes[0].header.sourceId, 0u);
    EXPECT_EQ(initCompletes[0].payload["sourceUuid"], config.source.sourceUuid.toString());
}

}  // namespace
}  // namespace kestrane::bustest
