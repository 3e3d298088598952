#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <gtest/gtest.h>

namespace kestrane::bustest {
namespace {

using Frames = std::vector<std::string>;

struct BadWireCase {
    const char* name;
    Frames frames;
};

std::string header(std::uint32_t channel) {
    const auto bytes = bus::encodeHeader({channel, 102, 1});
    return {bytes.begin(), bytes.end()};
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (std::size_t index = 0; index < times; ++index)
        all += text;
    return all;
}

// Every case starts with the Commands prefix so that the reactor's subscription lets it through.
const std::vector<BadWireCase> kBadWireCases{
    {"ShortHeader", {header(4).substr(0, 11), R"({"type":"t"})"}},
    {"HeaderOnly", {header(4)}},
    {"InvalidJson", {header(4), R"({"type":)"}},
    {"TypeIsNumber", {header(4), R"({"type":4})"}},
    {"EnvelopeIsText", {header(4), R"("playSound")"}},
    {"RawPartWithoutInfo", {header(4), R"({"type":"t"})", "raw"}},
    {"InfoWithoutRawPart", {header(4), R"({"type":"t","rawDataInfo":[{"index":0,"size":3}]})"}},
    {"SizeMismatch", {header(4), R"({"type":"t","rawDataInfo":[{"index":0,"size":4}]})", "raw"}},
    // Copying or printing a value this deep overflows the stack of the thread that does it.
    {"IdNestedAHundredThousandDeep",
     {header(4), R"({"type":"t","id":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"}},
    // Parsed, either would cost the receiver hundreds of megabytes and seconds.
    {"EightMegabyteEnvelope", {header(4), R"({"type":"t","pad":")" + std::string(8 << 20, 'x') + R"("})"}},
    {"AMillionSmallObjects", {header(4), R"({"type":"t","list":[{})" + repeated(",{}", 999'999) + "]}"}},
};

// A raw publisher writes malformed frames into the hub; the participant's reactor must report each
// through its error callback, drop it, and still deliver the good message that follows.
TEST(BadInputOnTheWire, IsReportedDroppedAndTheReactorGoesOn) {
    const BusAddresses addresses = BusAddresses::onFreePorts();
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    BusProbe receiver(addresses);
    ::zmq::socket_t publisher(bus::busContext(), ::zmq::socket_type::pub);
    publisher.set(::zmq::sockopt::linger, 0);
    publisher.connect(addresses.subscribe);

    auto publish = [&](const Frames& frames) {
        for (std::size_t index = 0; index < frames.size(); ++index) {
            publisher.send(::zmq::buffer(frames[index]),
                           index + 1 < frames.size() ? ::zmq::send_flags::sndmore : ::zmq::send_flags::none);
        }
    };
    // Wait until the subscriptions have reached the publisher.
    ASSERT_TRUE(eventually([&] {
        publish({header(4), R"({"type":"ready"})"});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !receiver.received.ofType("ready").empty();
    }));

    for (const BadWireCase& badCase : kBadWireCases) {
        const std::size_t errorsBefore = receiver.errors().size();
        publish(badCase.frames);
        publish({header(4), std::string(R"({"type":"after","case":")") + badCase.name + "\"}"});
        ASSERT_TRUE(eventually([&] {
            return !receiver.received
                        .matching([&](const bus::Message& m) { return m.payload.value("case", "") == badCase.name; })
                        .empty();
        })) << badCase.name;
        EXPECT_EQ(receiver.errors().size(), errorsBefore + 1) << badCase.name;
    }
    EXPECT_EQ(receiver.received.ofType("t").size(), 0u);
}

// Without an error callback the reactor logs what it drops; a flood of one kind must not flood the
// log, and must not hide an error of another kind.
TEST(BadInputOnTheWire, AFloodOfOneKindLogsAFewLinesAndACount) {
    LogCapture log;
    const BusAddresses addresses = BusAddresses::onFreePorts();
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    Inbox delivered;
    bus::Reactor reactor(bus::ReactorConfig{[&](bus::Message message) { delivered.add(std::move(message)); }, nullptr,
                                            addresses.publish, addresses.subscribe, std::chrono::milliseconds(10)});
    bus::WorkerThread thread([&] { reactor.run(); }, [&] { reactor.stop(); });
    thread.start();
    ::zmq::socket_t publisher(bus::busContext(), ::zmq::socket_type::pub);
    publisher.set(::zmq::sockopt::linger, 0);
    publisher.connect(addresses.subscribe);
    auto publish = [&](const std::string& envelope) {
        publisher.send(::zmq::buffer(header(4)), ::zmq::send_flags::sndmore);
        publisher.send(::zmq::buffer(envelope), ::zmq::send_flags::none);
    };
    ASSERT_TRUE(eventually([&] {
        publish(R"({"type":"ready"})");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !delivered.ofType("ready").empty();
    }));

    constexpr std::size_t kFlood = 500;
    for (std::size_t index = 0; index < kFlood; ++index)
        publish(R"({"type":)");
    publish(R"({"type":4})");
    publish(R"({"type":"after"})");
    ASSERT_TRUE(eventually([&] { return !delivered.ofType("after").empty(); }));
    // The suppressed ones are counted in one line once their second is over.
    ASSERT_TRUE(eventually([&] { return log.count("more errors of kind 'invalid JSON'") == 1; }));
    thread.stop();

    EXPECT_EQ(log.count("Bus reactor error: Bus message envelope is not valid JSON"),
              bus::ThrottledErrorLog::kLinesPerPeriod);
    EXPECT_EQ(log.count("Bus reactor error: Bus message member \"type\" is a JSON number"), 1u);
    EXPECT_EQ(log.count(fmt::format("error {} more errors of kind 'invalid JSON' within a second were not logged",
                                    kFlood - bus::ThrottledErrorLog::kLinesPerPeriod)),
              1u);
}

TEST(BadInputOnTheWire, ReactorWithAnUnusableAddressThrowsTheTransportError) {
    EXPECT_THROW(bus::Reactor(bus::ReactorConfig{nullptr, nullptr, "tcp://127.0.0.1:1", "no-such-transport://x",
                                                 std::chrono::milliseconds(10)}),
                 ::zmq::error_t);
}

// A failing message callback and an outgoing message whose raw parts do not match its "rawDataInfo"
// are reported through the error callback; the reactor keeps publishing and delivering.
TEST(BadInputOnTheWire, FailuresInsideTheReactorAreReportedAndTheLoopGoesOn) {
    const BusAddresses addresses = BusAddresses::onFreePorts();
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    Inbox delivered;
    std::mutex errorMutex;
    std::vector<std::string> errors;
    bus::Reactor reactor(bus::ReactorConfig{[&](bus::Message message) {
                                                if (message.payload.value("type", "") == "explode")
                                                    throw std::runtime_error("callback failed");
                                                delivered.add(std::move(message));
                                            },
                                            [&](std::exception_ptr error) {
                                                try {
                                                    std::rethrow_exception(error);
                                                } catch (const std::exception& exception) {
                                                    std::lock_guard lock(errorMutex);
                                                    errors.push_back(exception.what());
                                                }
                                            },
                                            addresses.publish, addresses.subscribe, std::chrono::milliseconds(10)});
    bus::WorkerThread thread([&] { reactor.run(); }, [&] { reactor.stop(); });
    thread.start();
    // The reactor hears its own messages back through the hub.
    ASSERT_TRUE(eventually([&] {
        reactor.send(command(bus::Channel::Events, 102, {{"type", "ready"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !delivered.ofType("ready").empty();
    }));

    reactor.send(command(bus::Channel::Events, 102, {{"type", "explode"}}));
    bus::Message mismatched = command(bus::Channel::Events, 102, {{"type", "mismatched"}});
    mismatched.rawData.push_back({1, 2, 3});
    reactor.send(std::move(mismatched));
    reactor.send(command(bus::Channel::Events, 102, {{"type", "after"}}));
    ASSERT_TRUE(eventually([&] { return !delivered.ofType("after").empty(); }));
    thread.stop();

    EXPECT_TRUE(delivered.ofType("mismatched").empty());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "callback failed"), 1);
}

}  // namespace
}  // namespace kestrane::bustest
