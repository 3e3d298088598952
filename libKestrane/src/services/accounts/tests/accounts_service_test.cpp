#include "AccountRig.hpp"
#include "BusTestSupport.hpp"

#include <jwt/jwt.hpp>

#include <gtest/gtest.h>

namespace kestrane {
namespace accounts_service_test {

using accountstest::AccountRig;
using accountstest::loginMessage;
using accountstest::Published;
using accountstest::unauthorizedFrom;
using accountstest::unauthorizedFromProviderOf;
using nlohmann::json;

// The access token of an authorization text, checked against the stand-in's key: the service hands on what
// the account service signed.
std::string verifiedSubject(const AccountRig& rig, const std::string& authorization) {
    EXPECT_TRUE(authorization.starts_with("Bearer ")) << authorization;
    const jwt::jwt_object token = jwt::decode(authorization.substr(7), jwt::params::algorithms({"RS256"}),
                                              jwt::params::secret(rig.accounts.signer().publicKeyPem()));
    return token.payload().get_claim_value<std::string>("sub");
}

// Signs in through the stand-in; the published "doLogin" answer.
Published signIn(AccountRig& rig, AccountsService& service, const std::string& userId = "user-1",
                 std::string* usedCode = nullptr) {
    const std::size_t from = rig.published.size();
    const std::string code = rig.accounts.issueCode(userId, userId + "@example.org");
    if (usedCode != nullptr) *usedCode = code;
    service.processMessage("doLogin", loginMessage(code));
    const Published* login = rig.waitForPublished("doLogin", from);
    EXPECT_NE(login, nullptr);
    return login != nullptr ? *login : Published{};
}

TEST(AccountsService, SignsInWithACodeAndStaysSignedInAcrossARestart) {
    AccountRig rig;
    bustest::LogCapture log;
    std::string firstAuthorization;
    std::string code;
    {
        std::unique_ptr<AccountsService> service = rig.makeService();
        const Published login = signIn(rig, *service, "user-1", &code);
        EXPECT_EQ(login.channel, 5U);
        EXPECT_EQ(login.object().at("loginSuccess"), true);
        EXPECT_EQ(login.object().at("userId"), "user-1");
        EXPECT_EQ(login.object().at("email"), "user-1@example.org");
        firstAuthorization = login.object().at("authorization");
        EXPECT_EQ(verifiedSubject(rig, firstAuthorization), "user-1");
        EXPECT_EQ(rig.sessionUserIds.back(), "user-1");
        ASSERT_FALSE(rig.frontEnd.empty());
        EXPECT_EQ(rig.frontEnd.back().kind, rendeval::MessageKind::BusMessage);
        EXPECT_EQ(rig.frontEnd.back().payload, login.message) << "the front end and the agents read the same answer";

        const std::size_t from = rig.published.size();
        service->processMessage("getAccessToken",
                                {{"type", "getAccessToken"}, {"id", "request-7"}, {"sourceType", "AudioAgent"}});
        const Published* token = rig.waitForPublished("getAccessToken", from);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->object(), json({{"userId", "user-1"}, {"authorization", firstAuthorization}}));
        EXPECT_EQ(token->message.value("id", ""), "request-7") << "the agent knows the answer for its own";
        EXPECT_TRUE(std::filesystem::exists(rig.folder.cacheFile()));
    }
    rig.published.clear();
    std::unique_ptr<AccountsService> restarted = rig.makeService();
    const Published* login = rig.waitForPublished("doLogin");
    ASSERT_NE(login, nullptr) << "the cached refresh token renews the sign-in";
    EXPECT_EQ(login->object().at("loginSuccess"), true);
    EXPECT_EQ(login->object().at("userId"), "user-1");
    EXPECT_EQ(verifiedSubject(rig, login->object().at("authorization")), "user-1");

    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(firstAuthorization.substr(7)), std::string::npos) << line;
        EXPECT_EQ(line.find(rig.client.secret), std::string::npos) << line;
        EXPECT_EQ(line.find(code), std::string::npos) << line;
    }
}

TEST(AccountsService, ASecondCodeWhileOneIsExchangedIsDropped) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    service->processMessage("doLogin", loginMessage(rig.accounts.issueCode("user-1", "a@b.c")));
    service->processMessage("doLogin", {{"code", rig.accounts.issueCode("user-2", "d@e.f")}});
    ASSERT_NE(rig.waitForPublished("doLogin"), nullptr);
    EXPECT_EQ(rig.published.front().object().at("userId"), "user-1");
    EXPECT_EQ(rig.requestsTo("/v1/oauth/token"), 1U);
}

TEST(AccountsService, AFailedSignInIsReportedAndANewCodeGetsThrough) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    service->processMessage("doLogin", loginMessage("a-code-never-issued"));
    const Published* refused = rig.waitForPublished("doLogin");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->object(), json({{"userId", ""}, {"email", ""}, {"authorization", ""}, {"loginSuccess", false}}));
    EXPECT_FALSE(std::filesystem::exists(rig.folder.cacheFile()));
    EXPECT_EQ(signIn(rig, *service).object().at("loginSuccess"), true);
}

// A refused answer can be as large as the account service (or a proxy before it) makes it: the log keeps a
// bounded excerpt of it, once, beside the crash report's own.
TEST(AccountsService, ARefusedAnswerIsLoggedAsABoundedExcerptOnce) {
    struct Case {
        std::string name;
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
    };
    const std::string filler(4 * 1024 * 1024, 'q');
    const std::vector<Case> cases{
        {"token refused, JSON", "POST", "/v1/oauth/token",
         R"({"error":"invalid_grant","detail":"MARK)" + filler + R"("})", "application/json"},
        {"token refused, a page", "POST", "/v1/oauth/token", "<html>MARK" + filler + "</html>", "text/html"},
        {"user record refused", "GET", "/v1/accounts/users/user-1", R"({"message":"MARK)" + filler + R"("})",
         "application/json"},
    };
    for (const Case& item : cases) {
        AccountRig rig;
        tools::ScriptedResponse refused;
        refused.status = 403;
        refused.body = item.body;
        refused.contentType = item.contentType;
        rig.server.script(item.method, item.path, refused);
        std::unique_ptr<AccountsService> service = rig.makeService();
        bustest::LogCapture log;
        const std::string code = rig.accounts.issueCode("user-1", "user-1@example.org");
        service->processMessage("doLogin", loginMessage(code));
        const Published* login = rig.waitForPublished("doLogin");
        ASSERT_NE(login, nullptr) << item.name;
        EXPECT_EQ(login->object().at("loginSuccess"), false) << item.name;
        std::size_t bytes = 0;
        std::size_t withBody = 0;
        for (const std::string& line : log.lines()) {
            bytes += line.size();
            if (line.find("MARK") != std::string::npos && line.find("Crash-report event") == std::string::npos)
                ++withBody;
        }
        EXPECT_EQ(withBody, 1u) << item.name;
        EXPECT_LT(bytes, 16u * 1024) << item.name << ": " << bytes << " bytes of log";
    }
}

TEST(AccountsService, AnAnswerOfTheWrongKindsIsAFailedSignInNotACrash) {
    AccountRig rig;
    struct Case {
        std::string name;
        std::string body;
    };
    const std::vector<Case> cases{
        {"token a number", R"({"token_type":"bearer","access_token":5,"refresh_token":"r"})"},
        {"no sub claim", R"({"token_type":"bearer","access_token":")" + rig.accounts.signer().rs256({{"iat", 1}}) +
                             R"(","refresh_token":"r"})"},
        {"opaque access token", R"({"token_type":"bearer","access_token":"opaque","refresh_token":"r"})"},
    };
    for (const Case& item : cases) {
        rig.published.clear();
        tools::ScriptedResponse reply;
        reply.body = item.body;
        rig.server.script("POST", "/v1/oauth/token", reply);
        std::unique_ptr<AccountsService> service = rig.makeService();
        service->processMessage("doLogin", loginMessage("code"));
        const Published* login = rig.waitForPublished("doLogin");
        ASSERT_NE(login, nullptr) << item.name;
        EXPECT_EQ(login->object().at("loginSuccess"), false) << item.name;
        EXPECT_EQ(service->userId(), "") << item.name;
        EXPECT_FALSE(std::filesystem::exists(rig.folder.cacheFile())) << item.name;
    }
}

// The next renewal is answered late, and refused: reports made meanwhile meet a renewal in progress.
void holdRenewalThenFail(AccountRig& rig) {
    tools::ScriptedResponse slow;
    slow.status = 503;
    slow.delay = std::chrono::milliseconds(300);
    rig.server.script("POST", "/v1/oauth/token", slow);
}

TEST(AccountsService, AReportedRefusalRenewsOnceAndASecondReportFromTheSameSourceSignsOut) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    const std::string before = signIn(rig, *service).object().at("authorization");

    std::size_t from = rig.published.size();
    service->processMessage("unauthorizedEvent", unauthorizedFrom("AudioAgent"));
    service->processMessage("unauthorizedEvent", unauthorizedFrom("CDSAgent"));
    ASSERT_NE(rig.waitForPublished("getAccessToken", from, 2), nullptr);
    EXPECT_EQ(rig.published[from].object(), json({{"userId", "user-1"}, {"authorization", "INVALID"}}));
    const json& renewed = rig.published[from + 1].object();
    EXPECT_EQ(renewed.at("refreshSuccess"), true);
    EXPECT_EQ(renewed.at("userId"), "user-1");
    EXPECT_NE(renewed.at("authorization"), before);
    EXPECT_EQ(verifiedSubject(rig, renewed.at("authorization")), "user-1");
    EXPECT_EQ(rig.requestsTo("/v1/oauth/token"), 2U) << "one renewal for both reports";

    from = rig.published.size();
    holdRenewalThenFail(rig);
    service->processMessage("unauthorizedEvent", unauthorizedFrom("AudioAgent"));
    service->processMessage("unauthorizedEvent", unauthorizedFrom("AudioAgent"));
    const Published* logout = rig.waitForPublished("doLogout", from);
    ASSERT_NE(logout, nullptr);
    EXPECT_EQ(logout->object(), json({{"logoutSuccess", true}, {"userId", ""}, {"authorization", "INVALID"}}));
    EXPECT_FALSE(std::filesystem::exists(rig.folder.cacheFile()));
}

// The content agent's and the desktop's token providers report under one source type; their ids tell them
// apart. A report from the same provider while the renewal runs still signs out.
TEST(AccountsService, ProvidersOfDifferentParticipantsShareOneRenewalAndOneReportingTwiceSignsOut) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    signIn(rig, *service);
    const std::size_t renewalsBefore = rig.requestsTo("/v1/oauth/token");

    std::size_t from = rig.published.size();
    service->processMessage("unauthorizedEvent", unauthorizedFromProviderOf("105"));
    service->processMessage("unauthorizedEvent", unauthorizedFromProviderOf("6f1c2a9e-58d4-4f0b-9a3e-0c5d7b2e4f61"));
    service->processMessage("unauthorizedEvent", unauthorizedFromProviderOf(107));
    const Published* renewed = rig.waitForPublished("getAccessToken", from, 2);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(renewed->object().at("refreshSuccess"), true);
    EXPECT_EQ(rig.requestsTo("/v1/oauth/token"), renewalsBefore + 1) << "one renewal for the three reports";
    for (std::size_t index = from; index < rig.published.size(); ++index)
        EXPECT_NE(rig.published[index].type, "doLogout");

    from = rig.published.size();
    holdRenewalThenFail(rig);
    service->processMessage("unauthorizedEvent", unauthorizedFromProviderOf("105"));
    service->processMessage("unauthorizedEvent", unauthorizedFromProviderOf(107));
    ASSERT_FALSE(rig.published.empty());
    EXPECT_NE(rig.published.back().type, "doLogout");
    service->processMessage("unauthorizedEvent", unauthorizedFromProviderOf("105"));
    ASSERT_FALSE(rig.published.empty());
    EXPECT_EQ(rig.published.back().type, "doLogout") << "signed out by the second report, before the renewal ended";
    EXPECT_EQ(service->userId(), "");
}

TEST(AccountsService, AFailedRenewalAnswersAndSignsOut) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    signIn(rig, *service);
    rig.accounts.revokeRefreshTokens();
    const std::size_t from = rig.published.size();
    service->processMessage("unauthorizedEvent", unauthorizedFrom("CDSAgent"));
    ASSERT_NE(rig.waitForPublished("doLogout", from), nullptr);
    const Published* failed = rig.waitForPublished("getAccessToken", from, 2);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->object(), json({{"userId", ""}, {"authorization", ""}, {"refreshSuccess", false}}));
    EXPECT_EQ(service->userId(), "");
}

TEST(AccountsService, ReportsWithoutASourceOrWhileSignedOut) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    bustest::LogCapture log;
    service->processMessage("unauthorizedEvent", {{"type", "unauthorizedEvent"}});
    EXPECT_EQ(log.count("Crash-report event: [AccountsService::processMessage(unauthorizedEvent)]"), 1U);
    EXPECT_TRUE(rig.published.empty());
    service->processMessage("unauthorizedEvent", unauthorizedFrom("AudioAgent"));
    ASSERT_FALSE(rig.published.empty());
    EXPECT_EQ(rig.published.back().type, "doLogout") << "no refresh token: signed out at once";
    EXPECT_EQ(rig.requestsTo("/v1/oauth/token"), 0U);
    service->processMessage("getAccessToken", {{"type", "getAccessToken"}, {"id", 12}});
    EXPECT_EQ(rig.published.back().object(), json({{"userId", ""}, {"authorization", "INVALID"}}));
    EXPECT_FALSE(rig.published.back().message.contains("id")) << "an id that is no text is not repeated";
    service->processMessage("someoneElsesMessage", {{"type", "x"}});
    EXPECT_EQ(rig.published.back().type, "getAccessToken");
}

TEST(AccountsService, LogoutClearsTheCacheAndTellsTheAgents) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    signIn(rig, *service);
    ASSERT_TRUE(std::filesystem::exists(rig.folder.cacheFile()));
    service->processMessage("doLogout", {{"type", "doLogout"}});
    EXPECT_EQ(rig.published.back().object(), json({{"logoutSuccess", true}, {"userId", ""}, {"authorization", "INVALID"}}));
    EXPECT_FALSE(std::filesystem::exists(rig.folder.cacheFile()));
    rig.published.clear();
    std::unique_ptr<AccountsService> restarted = rig.makeService();
    EXPECT_EQ(restarted->userId(), "");
    EXPECT_EQ(rig.requestsTo("/v1/oauth/token"), 1U) << "no renewal without a cache";
}

TEST(AccountsService, AnUnreadableCacheNeverLocksTheUserOut) {
    AccountRig rig;
    accountstest::writeFile(rig.folder.cacheFile(), R"({"userID":"user-9","access_token":7})");
    std::unique_ptr<AccountsService> service = rig.makeService();
    EXPECT_EQ(service->userId(), "");
    EXPECT_TRUE(std::filesystem::exists(rig.folder.cacheFile().string() + ".unreadable"));
    EXPECT_EQ(signIn(rig, *service).object().at("loginSuccess"), true);
}

TEST(AccountsService, ATokenDueForRenewalIsReportedOnTheEventsChannel) {
    AccountRig rig;
    rig.accounts.setTokenLifetime(std::chrono::seconds(2));
    std::unique_ptr<AccountsService> service = rig.makeService();
    signIn(rig, *service);
    const Published* due = rig.waitForPublished("unauthorizedEvent");
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(due->channel, 3U);
    EXPECT_EQ(due->object(), json({{"unused", nullptr}}));

    // The event comes back through the broker as the application's own.
    const std::size_t from = rig.published.size();
    service->processMessage("unauthorizedEvent", unauthorizedFrom("UI"));
    const Published* renewed = rig.waitForPublished("getAccessToken", from, 2);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(renewed->object().at("refreshSuccess"), true);
}

TEST(AccountsService, ADoLoginWhileAValidTokenIsHeldIsDropped) {
    AccountRig rig;
    std::unique_ptr<AccountsService> service = rig.makeService();
    signIn(rig, *service);
    const std::size_t published = rig.published.size();
    service->processMessage("doLogin", loginMessage(rig.accounts.issueCode("user-2", "x@y.z")));
    kittest::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(rig.published.size(), published);
    EXPECT_EQ(rig.requestsTo("/v1/oauth/token"), 1U);
}

TEST(AccountsService, CompletionsArrivingAfterDestructionDoNothing) {
    AccountRig rig;
    tools::ScriptedResponse slow;
    slow.body = "{}";
    slow.status = 400;
    slow.delay = std::chrono::milliseconds(200);
    rig.server.script("POST", "/v1/oauth/token", slow);
    {
        std::unique_ptr<AccountsService> service = rig.makeService();
        service->processMessage("doLogin", loginMessage("code"));
    }
    kittest::processEventsUntil([&] { return rig.requestsTo("/v1/oauth/token") == 1; });
    kittest::processEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_TRUE(rig.published.empty());
}

}  // namespace accounts_service_test
}  // namespace kestrane
