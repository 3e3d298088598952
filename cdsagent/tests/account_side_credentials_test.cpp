// Credentials and logouts reach the real token authorizer only from the account side (the desktop program
// or a tool playing it), a token answer only for a request the agent sent, and an announced renewal makes it
// ask; another user's login and a logout wipe the cached content, and no log line carries a token.
#include "RepositoryStubs.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/domain/TokenAuthorizer.hpp"
#include "kestrane/cdsagent/handlers/AccessTokenMessageHandlers.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace kestrane::cdsa::domain::messages::handlers {
namespace account_side_credentials_test {

namespace bus = agents::bus;

// These tests build login, logout and token messages by hand and pass them straight to the
// handlers, with no bus in between. The handlers find their collaborators through the process-wide
// registry, where the fixture puts a real TokenAuthorizer beside repositories that merely count
// their resets. What the authorizer sends is collected in the fixture, so a test can quote a
// request's id in its answer. Token, user id and reset counts then show whether a message was
// taken. The default logger is swapped for one writing to memory while a test runs, so the log can
// be searched for tokens.
class CountingResources final : public testing::ResourceRepositoryStub {
public:
    void reset() override { ++resets; }
    std::atomic<int> resets{0};
};

class CountingAssets final : public testing::AssetRepositoryStub {
public:
    void reset() override { ++resets; }
    std::atomic<int> resets{0};
};

// An empty user leaves out the object member altogether, which is how the logouts below are built;
// otherwise the user id and the token travel inside it.
bus::Message accountMessage(const char* type, const std::string& sourceType, const std::string& id,
                            const std::string& user, const std::string& token) {
    nlohmann::json payload{{"type", type},
                           {"id", id},
                           {"sourceType", sourceType},
                           {"sourceVersion", "1.0.0"},
                           {"sourceUuid", bus::Uuid::generate().toString()}};
    if (!user.empty())
        payload["object"] = {{"userId", user}, {"authorization", token}};
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 120, 1}, payload, {}};
}

class AccountSideCredentials : public ::testing::Test {
protected:
    // The raw pointers are taken before the unique_ptrs move into the registry, as they are the
    // test's only way to the fakes and the authorizer afterwards.
    AccountSideCredentials() {
        auto resourcesFake = std::make_unique<CountingResources>();
        auto assetsFake = std::make_unique<CountingAssets>();
        resources = resourcesFake.get();
        assets = assetsFake.get();
        auto owned = std::make_unique<auth::TokenAuthorizer>();
        authorizer = owned.get();
        registry::installExecutor(std::make_unique<TaskExecutor>(1));
        registry::installResourceRepository(std::move(resourcesFake));
        registry::installAssetRepository(std::move(assetsFake));
        registry::installTokenAuthorizer(std::move(owned));
        // The callback holds this and writes to sent, so the authorizer must not send once the
        // fixture is gone; the destructor takes it out of the registry while sent still exists.
        authorizer->configure([this](const bus::Message& message) { sent.push_back(message); },
                              [](const bus::Message&) {}, [] {});
        // Swapped last, so the captured lines begin after the setup above.
        spdlog::set_default_logger(capture);
    }
    // The logger goes back first, then the registry is emptied in the reverse order of installing.
    // The raw pointers must not be used after this.
    ~AccountSideCredentials() override {
        spdlog::set_default_logger(previous);
        registry::installTokenAuthorizer(nullptr);
        registry::installAssetRepository(nullptr);
        registry::installResourceRepository(nullptr);
        registry::installExecutor(nullptr);
    }

    // Gives the id of the first request even when later ones were sent; at() throws if there was
    // none, so a missing request ends the test instead of reading past the vector.
    std::string pendingRequestId() const { return sent.at(0).payload.at("id").get<std::string>(); }

    std::vector<bus::Message> sent;
    CountingResources* resources = nullptr;
    CountingAssets* assets = nullptr;
    auth::TokenAuthorizer* authorizer = nullptr;
    // Holds the last 512 messages; a test that logs more loses its oldest lines from the search.
    // It must be declared before capture, whose initialiser uses it.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512);
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    std::shared_ptr<spdlog::logger> capture = [this] {
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        // A logger starts at info level; trace also lets the debug lines in, so a token written
        // there is found too.
        logger->set_level(spdlog::level::trace);
        return logger;
    }();
};

TEST_F(AccountSideCredentials, OnlyTheAccountSidesAnswerToOurRequestIsTaken) {
    GetAccessTokenMessageHandler handler;
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_EQ(sent[0].payload["type"], "getAccessToken");
    struct Case {
        const char* what;
        std::string sourceType;
        std::string id;
        bool taken;
    };
    // The cases run in this order against one authorizer. The last one repeats the id of the
    // third, which by then is used up, so swapping them would change the outcome.
    const std::vector<Case> cases{
        {"another source type", "AudioAgent", pendingRequestId(), false},
        {"no request of ours", "UI", bus::Uuid::generate().toString(), false},
        {"the answer", "UI", pendingRequestId(), true},
        {"the same answer again", "UI", pendingRequestId(), false},
    };
    for (const auto& item : cases) {
        // Each case carries a token text of its own, such as token-the same answer again, so
        // taking a message always changes the token and comparing before with after is enough.
        const auto before = authorizer->token();
        handler.handle(
            accountMessage("getAccessToken", item.sourceType, item.id, "user-1", std::string("token-") + item.what));
        EXPECT_EQ(authorizer->token() != before, item.taken) << item.what;
    }
    EXPECT_EQ(authorizer->token(), "token-the answer");
    EXPECT_EQ(resources->resets.load(), 0);
    EXPECT_EQ(sent.size(), 1U) << "answers to others ask for nothing";
}

TEST_F(AccountSideCredentials, AnAnnouncedRenewalIsNotTakenButAskedForAndTheAnswerIsTaken) {
    GetAccessTokenMessageHandler handler;
    handler.handle(accountMessage("getAccessToken", "UI", pendingRequestId(), "user-1", "Bearer first"));
    // A fresh id matches no request, so this cannot pass as an answer; the refreshSuccess flag set
    // below is what makes the agent ask.
    auto renewal = accountMessage("getAccessToken", "UI", bus::Uuid::generate().toString(), "user-1", "Bearer renewed");
    renewal.payload["object"]["refreshSuccess"] = true;
    handler.handle(renewal);
    EXPECT_EQ(authorizer->token(), "Bearer first");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent.back().payload["type"], "getAccessToken");

    // Copies the announcement with its id and token, so the flag alone makes the difference.
    auto failed = renewal;
    failed.payload["object"]["refreshSuccess"] = false;
    handler.handle(failed);
    EXPECT_EQ(sent.size(), 2U) << "a failed renewal is followed by a logout, not asked for";

    // Quotes the newest request; pendingRequestId() would give the first one, which is already
    // answered.
    handler.handle(accountMessage("getAccessToken", "UI", sent.back().payload.at("id").get<std::string>(), "user-1",
                                  "Bearer renewed"));
    EXPECT_EQ(authorizer->token(), "Bearer renewed");
}

TEST_F(AccountSideCredentials, LoginsOfOthersAreRefusedAndAnotherUserWipesTheContentALogoutKeepsIt) {
    DoLoginMessageHandler login;
    DoLogoutMessageHandler logout;
    EXPECT_EQ(logout.key(), (bus::MessageKey{bus::toNumber(bus::Channel::Responses), "doLogout"}));

    login.handle(
        accountMessage("doLogin", "AudioAgent", bus::Uuid::generate().toString(), "intruder", "stolen-secret"));
    EXPECT_NE(authorizer->token(), "stolen-secret");
    login.handle(
        accountMessage("doLogin", "AccountsAgent", bus::Uuid::generate().toString(), "user-1", "first-secret"));
    EXPECT_EQ(authorizer->token(), "first-secret");
    // The count is read here, not assumed to be zero, and the later resource checks are relative
    // to it: one more for user-2, another for user-3.
    const int afterFirstLogin = resources->resets.load();
    EXPECT_EQ(assets->resets.load(), 0);

    login.handle(
        accountMessage("doLogin", "AccountsAgent", bus::Uuid::generate().toString(), "user-1", "renewed-secret"));
    EXPECT_EQ(resources->resets.load(), afterFirstLogin) << "the same user keeps the content";
    login.handle(
        accountMessage("doLogin", "AccountsAgent", bus::Uuid::generate().toString(), "user-2", "second-secret"));
    EXPECT_EQ(resources->resets.load(), afterFirstLogin + 1);
    EXPECT_EQ(assets->resets.load(), 1);

    // A logout under the source type CDSAgent changes nothing; the same message from UI ends the
    // session.
    logout.handle(accountMessage("doLogout", "CDSAgent", bus::Uuid::generate().toString(), "", ""));
    EXPECT_EQ(authorizer->token(), "second-secret");
    logout.handle(accountMessage("doLogout", "UI", bus::Uuid::generate().toString(), "", ""));
    EXPECT_EQ(authorizer->token(), "INVALID");
    EXPECT_TRUE(authorizer->userId().empty());
    EXPECT_EQ(resources->resets.load(), afterFirstLogin + 1) << "signed out, the cached content goes on working";
    EXPECT_EQ(assets->resets.load(), 1);
    // The same user again keeps it; another one after the logout does not see it.
    login.handle(
        accountMessage("doLogin", "AccountsAgent", bus::Uuid::generate().toString(), "user-2", "third-secret"));
    EXPECT_EQ(assets->resets.load(), 1);
    // The user id is empty between this logout and the next login, so the wipe for user-3 depends
    // on user-2 being remembered across the logout. The asset count goes from 1 to 2.
    logout.handle(accountMessage("doLogout", "UI", bus::Uuid::generate().toString(), "", ""));
    login.handle(
        accountMessage("doLogin", "AccountsAgent", bus::Uuid::generate().toString(), "user-3", "fourth-secret"));
    EXPECT_EQ(resources->resets.load(), afterFirstLogin + 2);
    EXPECT_EQ(assets->resets.load(), 2);

    // Capturing ends before the sink is read. The search covers the token of the refused login as
    // well as those that were taken.
    spdlog::set_default_logger(previous);
    for (const auto& line : sink->last_formatted()) {
        for (const char* secret :
             {"stolen-secret", "first-secret", "renewed-secret", "second-secret", "third-secret", "fourth-secret"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

}  // namespace account_side_credentials_test
}  // namespace kestrane::cdsa::domain::messages::handlers
