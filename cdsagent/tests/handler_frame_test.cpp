// The frame every content handler runs in: each message is one task on the executor, on a thread of its
// own, its failures are answered on Errors with the request's type and id, and its subtasks are joined
// before it ends. The frame returns at once, so each test waits for what the task sends.
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrane::cdsa::domain::messages::handlers {
namespace handler_frame_test {

namespace bus = agents::bus;
using nlohmann::json;
using kestrane::testing::eventually;

// Generous: it only ends a failing test.
constexpr auto kPatience = std::chrono::seconds(60);

class RecordingBus final : public datasources::IBusDatasource {
public:
    void setOnErrorCallback(std::function<void(const std::exception&)>) override {}
    void setOnDestroyCallback(std::function<void()>) override {}
    bool sendRequest(const CDSAMessage& message) override {
        const std::lock_guard lock(mutex_);
        sent_.push_back(toBusMessage(message));
        return true;
    }
    std::vector<bus::Message> sent() const {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    // What was sent once there are at least that many.
    std::vector<bus::Message> awaited(std::size_t count) const {
        eventually([&] { return sent().size() >= count; }, kPatience);
        return sent();
    }
    std::vector<bus::Message> about(const std::string& id) const {
        auto messages = sent();
        std::erase_if(messages, [&](const bus::Message& message) { return message.payload.value("id", "") != id; });
        return messages;
    }

private:
    mutable std::mutex mutex_;
    std::vector<bus::Message> sent_;
};

class RecordingAuthorizer final : public auth::ITokenAuthorizer {
public:
    void configure(SendCallback, ReplayCallback, std::function<void()>) override {}
    std::string userId() const override { return {}; }
    std::string token() const override { return {}; }
    bool isLogout(const bus::Message&) override { return false; }
    bool isAuthorization(const bus::Message&) override { return false; }
    bool onUnauthorized(const CDSAMessage& request) override {
        const std::lock_guard lock(mutex_);
        refused_.push_back(request.envelope.id.uuid());
        return keeps;
    }
    std::vector<bus::Uuid> refused() const {
        const std::lock_guard lock(mutex_);
        return refused_;
    }
    // Whether the refused requests are kept for a replay, which answers them.
    std::atomic<bool> keeps{false};

private:
    mutable std::mutex mutex_;
    std::vector<bus::Uuid> refused_;
};

using Body = std::function<std::optional<CDSAMessage>(const CDSAMessage&, TaskContext&)>;

class BodyHandler final : public CDSAMessageHandler {
public:
    explicit BodyHandler(Body body, bool beforeTheNextMessage = false)
        : body_(std::move(body)), beforeTheNextMessage_(beforeTheNextMessage) {}
    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Commands), "getCollections"}; }

protected:
    std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) override {
        return body_(request, context);
    }
    bool runsBeforeTheNextMessage() const override { return beforeTheNextMessage_; }

private:
    Body body_;
    bool beforeTheNextMessage_;
};

std::optional<CDSAMessage> replyDone(const CDSAMessage& request) {
    auto reply = makeReply(request);
    reply.envelope.object = json{{"done", true}};
    return reply;
}

bus::Message requestMessage(const std::string& id = bus::Uuid::generate().toString()) {
    return bus::Message{{bus::toNumber(bus::Channel::Commands), 110, bus::kProtocolVersion},
                        {{"type", "getCollections"},
                         {"id", id},
                         {"sourceType", "UI"},
                         {"sourceVersion", "1.0.0"},
                         {"sourceUuid", bus::Uuid::generate().toString()}},
                        {}};
}

class HandlerFrame : public ::testing::Test {
protected:
    HandlerFrame() {
        auto busFake = std::make_unique<RecordingBus>();
        auto authorizerFake = std::make_unique<RecordingAuthorizer>();
        sentMessages = busFake.get();
        authorizer = authorizerFake.get();
        registry::installExecutor(std::make_unique<TaskExecutor>(2));
        registry::installBusDatasource(std::move(busFake));
        registry::installTokenAuthorizer(std::move(authorizerFake));
    }
    ~HandlerFrame() override {
        if (auto* executor = getExecutor())
            executor->close();
        registry::installBusDatasource(nullptr);
        registry::installExecutor(nullptr);
        registry::installTokenAuthorizer(nullptr);
    }

    RecordingBus* sentMessages = nullptr;
    RecordingAuthorizer* authorizer = nullptr;
};

struct FailureCase {
    const char* name;
    std::function<void()> fail;
    std::uint32_t code;  // as it travels: the 32-bit pattern of the signed code
    const char* description;
};

class HandlerFrameFailures : public HandlerFrame, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HandlerFrameFailures, AreAnsweredOnErrorsWithTheRequestsTypeAndId) {
    BodyHandler handler([](const CDSAMessage&, TaskContext&) -> std::optional<CDSAMessage> {
        GetParam().fail();
        return std::nullopt;
    });
    const auto id = bus::Uuid::generate().toString();
    EXPECT_FALSE(handler.handle(requestMessage(id)).has_value());

    const auto sent = sentMessages->awaited(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].header.channel, bus::toNumber(bus::Channel::Errors));
    EXPECT_EQ(sent[0].payload.at("type"), "getCollections");
    EXPECT_EQ(sent[0].payload.at("id"), id);
    EXPECT_EQ(sent[0].payload.at("error").at("code"), GetParam().code);
    EXPECT_EQ(sent[0].payload.at("error").at("description"), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerFrameFailures,
    ::testing::Values(FailureCase{"HandlerException", [] { throw MessageHandlerException(-95, "Invalid object"); },
                                  static_cast<std::uint32_t>(-95), "Invalid object"},
                      FailureCase{"RefusedToken",
                                  [] { throw datasources::CredentialsUnauthorizedException("token refused"); },
                                  static_cast<std::uint32_t>(-89), "token refused: the user must sign in again"},
                      FailureCase{"AnyOtherException", [] { throw std::out_of_range("index 3"); },
                                  static_cast<std::uint32_t>(-100), "index 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerFrame, ARefusedTokenHandsTheRequestToTheAuthorizerWhichAnswersItByTheReplay) {
    authorizer->keeps = true;
    BodyHandler handler([](const CDSAMessage& request, TaskContext&) -> std::optional<CDSAMessage> {
        if (request.envelope.id.uuid().toString() != "7b1d3e2a-0000-4000-8000-0000000000ff")
            throw datasources::CredentialsUnauthorizedException("token refused");
        return replyDone(request);
    });
    const auto id = bus::Uuid::generate().toString();
    handler.handle(requestMessage(id));
    ASSERT_TRUE(eventually([&] { return !authorizer->refused().empty(); }, kPatience));
    ASSERT_EQ(authorizer->refused().size(), 1U);
    EXPECT_EQ(authorizer->refused()[0].toString(), id);
    // A later request answered shows that nothing was sent for the kept one.
    handler.handle(requestMessage("7b1d3e2a-0000-4000-8000-0000000000ff"));
    const auto sent = sentMessages->awaited(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].payload.at("id"), "7b1d3e2a-0000-4000-8000-0000000000ff");
}

TEST_F(HandlerFrame, AReturnedReplyIsSentOnTheBus) {
    BodyHandler handler([](const CDSAMessage& request, TaskContext&) { return replyDone(request); });
    const auto id = bus::Uuid::generate().toString();
    EXPECT_FALSE(handler.handle(requestMessage(id)).has_value());
    const auto sent = sentMessages->awaited(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].header.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(sent[0].payload.at("id"), id);
    EXPECT_EQ(sent[0].payload.at("object").at("done"), true);
}

// A body that waits (on a slow download, say) holds neither the dispatching thread nor the next message.
TEST_F(HandlerFrame, ABodyThatWaitsDoesNotHoldTheNextMessage) {
    std::promise<void> release;
    const auto released = release.get_future().share();
    BodyHandler waiting([released](const CDSAMessage& request, TaskContext&) {
        released.wait();
        return replyDone(request);
    });
    BodyHandler quick([](const CDSAMessage& request, TaskContext&) { return replyDone(request); });
    const auto slowId = bus::Uuid::generate().toString();
    const auto quickId = bus::Uuid::generate().toString();
    waiting.handle(requestMessage(slowId));
    quick.handle(requestMessage(quickId));

    ASSERT_TRUE(eventually([&] { return !sentMessages->about(quickId).empty(); }, kPatience));
    EXPECT_TRUE(sentMessages->about(slowId).empty());
    release.set_value();
    EXPECT_TRUE(eventually([&] { return !sentMessages->about(slowId).empty(); }, kPatience));
}

// The account side's credentials are in place before the next message is dispatched.
TEST_F(HandlerFrame, AHandlerThatRunsBeforeTheNextMessageHasEndedWhenTheFrameReturns) {
    std::atomic<int> runs{0};
    BodyHandler handler(
        [&](const CDSAMessage& request, TaskContext& context) {
            context.subflow.spawn([&] { ++runs; });
            return replyDone(request);
        },
        true);
    handler.handle(requestMessage());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sentMessages->sent().size(), 1U);
}

struct UnreadableCase {
    const char* name;
    std::function<void(bus::Message&)> spoil;
    bool answered;
};

class HandlerFrameUnreadable : public HandlerFrame, public ::testing::WithParamInterface<UnreadableCase> {};

// A message whose envelope cannot be read is never run; a request is answered -95 when its type and id
// can be read, since its sender waits for the answer.
TEST_P(HandlerFrameUnreadable, IsNotRunAndIsAnsweredWhenItCanBe) {
    std::atomic<int> runs{0};
    BodyHandler handler([&](const CDSAMessage&, TaskContext&) -> std::optional<CDSAMessage> {
        ++runs;
        return std::nullopt;
    });
    const auto id = bus::Uuid::generate().toString();
    auto message = requestMessage(id);
    GetParam().spoil(message);
    // The refusal is sent before the frame returns.
    EXPECT_FALSE(handler.handle(message).has_value());
    EXPECT_EQ(runs.load(), 0);
    const auto answers = sentMessages->about(id);
    if (!GetParam().answered) {
        EXPECT_TRUE(answers.empty());
        return;
    }
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].header.channel, bus::toNumber(bus::Channel::Errors));
    EXPECT_EQ(answers[0].payload.at("type"), "getCollections");
    EXPECT_EQ(answers[0].payload.at("error").at("code"), static_cast<std::uint32_t>(-95));
    EXPECT_EQ(answers[0].payload.at("error").at("description").get<std::string>().rfind("Invalid message: ", 0), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerFrameUnreadable,
    ::testing::Values(
        UnreadableCase{"NoSourceVersion", [](bus::Message& message) { message.payload.erase("sourceVersion"); }, true},
        UnreadableCase{"RawDataDescriptionWithoutHash",
                       [](bus::Message& message) {
                           message.payload["rawDataInfo"] = json::array({json{{"index", 0}, {"size", 3}}});
                           message.rawData.push_back({1, 2, 3});
                       },
                       true},
        UnreadableCase{"IdNoUuid", [](bus::Message& message) { message.payload["id"] = "not-an-id"; }, false},
        UnreadableCase{"NotARequest",
                       [](bus::Message& message) {
                           message.header.channel = bus::toNumber(bus::Channel::Responses);
                           message.payload.erase("sourceVersion");
                       },
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerFrame, WithoutAnExecutorOrOnceItIsClosedTheMessageIsDropped) {
    std::atomic<int> runs{0};
    BodyHandler handler([&](const CDSAMessage&, TaskContext&) -> std::optional<CDSAMessage> {
        ++runs;
        return std::nullopt;
    });
    getExecutor()->close();
    EXPECT_FALSE(handler.handle(requestMessage()).has_value());
    registry::installExecutor(nullptr);
    EXPECT_FALSE(handler.handle(requestMessage()).has_value());
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(HandlerFrame, SubtasksFinishBeforeTheMessageEndsAndTheirFailureFailsIt) {
    std::atomic<int> done{0};
    BodyHandler fanning([&](const CDSAMessage& request, TaskContext& context) -> std::optional<CDSAMessage> {
        for (int index = 0; index < 16; ++index) {
            context.subflow.spawn([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++done;
            });
        }
        return replyDone(request);
    });
    fanning.handle(requestMessage());
    ASSERT_EQ(sentMessages->awaited(1).size(), 1U);
    EXPECT_EQ(done.load(), 16);

    BodyHandler failing([](const CDSAMessage& request, TaskContext& context) -> std::optional<CDSAMessage> {
        context.subflow.spawn([] { throw std::runtime_error("asset 2 failed"); });
        return replyDone(request);
    });
    failing.handle(requestMessage());
    const auto sent = sentMessages->awaited(2);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1].header.channel, bus::toNumber(bus::Channel::Errors));
    EXPECT_EQ(sent[1].payload.at("error").at("description"), "asset 2 failed");
}

// Replies and errors are sent from the executor's workers; several dispatching threads at once must
// neither lose nor mix any.
TEST_F(HandlerFrame, ManyThreadsAtOnceLoseNothing) {
    BodyHandler handler([](const CDSAMessage& request, TaskContext& context) -> std::optional<CDSAMessage> {
        context.subflow.spawn([request] { getBusDatasource()->sendRequest(makeReply(request)); });
        if (request.envelope.id.uuid().bytes()[15] % 2 == 0)
            throw std::runtime_error("even");
        return std::nullopt;
    });
    constexpr int kThreads = 4;
    constexpr int kMessages = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&] {
            for (int index = 0; index < kMessages; ++index) {
                const auto id = bus::Uuid::generate();
                handler.handle(requestMessage(id.toString()));
                if (id.bytes()[15] % 2 == 0)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto sent = sentMessages->awaited(static_cast<std::size_t>(kThreads * kMessages + failures.load()));
    const auto errors = std::count_if(sent.begin(), sent.end(), [](const bus::Message& message) {
        return message.header.channel == bus::toNumber(bus::Channel::Errors);
    });
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(kThreads * kMessages + failures.load()));
    EXPECT_EQ(errors, failures.load());
}

}  // namespace handler_frame_test
}  // namespace kestrane::cdsa::domain::messages::handlers
