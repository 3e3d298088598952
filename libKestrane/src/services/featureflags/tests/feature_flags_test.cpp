#include "QtTestLoop.hpp"
#include "FixedTokens.hpp"
#include "RestRig.hpp"
#include "kestrane/services/featureflags/FeatureFlagsService.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using nlohmann::json;

using resttest::FixedTokens;

struct FlagsRig {
    resttest::ServiceRig server;
    FixedTokens tokens;
    FeatureFlagsService service{tokens, server.client, server.service.baseUrl()};
    std::vector<json> replies;
    std::vector<std::pair<std::string, json>> emitted;

    FlagsRig() {
        QObject::connect(&service, &IBusClient::notifyFrontEnd, [this](rendeval::Message message) {
            EXPECT_EQ(message.kind, rendeval::MessageKind::BusMessage);
            replies.push_back(message.payload);
        });
        QObject::connect(&service, &FeatureFlagsService::featureFlagsReceived,
                         [this](json flags) { emitted.emplace_back("flags", std::move(flags)); });
        QObject::connect(&service, &FeatureFlagsService::discoveryCollectionIdReceived,
                         [this](json reply) { emitted.emplace_back("discovery", std::move(reply)); });
    }
    void script(const std::string& path, int status, const std::string& body) {
        tools::ScriptedResponse response;
        response.status = status;
        response.body = body;
        server.service.script("GET", path, response);
    }
};

TEST(FeatureFlagsService, SendsOneAuthorisedRequestPerQuestion) {
    FlagsRig rig;
    struct Case {
        std::string type;
        std::string path;
        std::string query;
    };
    const std::vector<Case> cases{
        {"getFeatureFlags", "/v1/solvane/config/user-1",
         "attributes=%7b%22app_version%22%3a%220.4.96%22%2c%22os%22%3a%22Linux%22%7d"},
        {"GetDiscoveryCollectionId", "/v1/content/collections/discovery", ""},
        {"ShowSpecialOfferModal", "/v1/solvane/products/special-offer", "provider=xsolla&type=subscription"},
    };
    for (const Case& item : cases) {
        rig.server.service.clearRequests();
        rig.replies.clear();
        rig.service.processMessage(item.type, {{"type", item.type}, {"object", {{"ignored", 1}}}});
        ASSERT_TRUE(kittest::processEventsUntil([&] { return !rig.replies.empty(); })) << item.type;
        const auto requests = rig.server.service.requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].path, item.path);
        EXPECT_EQ(requests[0].query, item.query);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer per-test-token");
        EXPECT_EQ(rig.replies[0].at("type"), item.type);
    }
    rig.server.service.clearRequests();
    rig.service.processMessage("doLogin", {{"type", "doLogin"}});
    EXPECT_TRUE(rig.server.service.requests().empty());
}

TEST(FeatureFlagsService, AnswersTheFrontEndAfterTheSignals) {
    FlagsRig rig;
    struct Case {
        std::string type;
        std::string path;
        int status;
        std::string body;
        json reply;
        std::vector<std::pair<std::string, json>> emitted;
    };
    const json hub{{"enabled", true}};
    const json flags{{"contentHub", hub}, {"debugMode", "info"}};
    const std::vector<Case> cases{
        {"getFeatureFlags", "/v1/solvane/config/user-1", 200,
         R"({"contentHub":{"enabled":false,"order":2},"debugMode":"info"})",
         {{"object", flags}, {"type", "getFeatureFlags"}}, {{"flags", flags}}},
        {"getFeatureFlags", "/v1/solvane/config/user-1", 204, "", {{"object", {{"contentHub", hub}}}, {"type", "getFeatureFlags"}},
         {{"flags", {{"contentHub", hub}}}}},
        {"getFeatureFlags", "/v1/solvane/config/user-1", 200, "[1]", {{"error", {1}}, {"type", "getFeatureFlags"}}, {}},
        {"GetDiscoveryCollectionId", "/v1/content/collections/discovery", 200, R"({"expiresIn":5000,"id":"c"})",
         {{"object", {{"expiresIn", 5000}, {"id", "c"}}}, {"type", "GetDiscoveryCollectionId"}},
         {{"discovery", {{"expiresIn", 5000}, {"id", "c"}}}}},
        {"ShowSpecialOfferModal", "/v1/solvane/products/special-offer", 200, R"({"specialOffer":null})",
         {{"object", {{"show", true}}}, {"type", "ShowSpecialOfferModal"}}, {}},
        {"ShowSpecialOfferModal", "/v1/solvane/products/special-offer", 200, "[]",
         {{"object", {{"show", false}}}, {"type", "ShowSpecialOfferModal"}}, {}},
        {"ShowSpecialOfferModal", "/v1/solvane/products/special-offer", 404, "none",
         {{"object", {{"show", false}}}, {"type", "ShowSpecialOfferModal"}}, {}},
        {"ShowSpecialOfferModal", "/v1/solvane/products/special-offer", 400, "bad",
         {{"error", {{"description", "bad"}, {"error", "No error"}}}, {"type", "ShowSpecialOfferModal"}}, {}},
    };
    for (const Case& item : cases) {
        rig.replies.clear();
        rig.emitted.clear();
        rig.script(item.path, item.status, item.body);
        rig.service.processMessage(item.type, {{"type", item.type}});
        ASSERT_TRUE(kittest::processEventsUntil([&] { return !rig.replies.empty(); })) << item.body;
        EXPECT_EQ(rig.replies[0], item.reply) << item.body;
        EXPECT_EQ(rig.emitted, item.emitted) << item.body;
    }
}

TEST(FeatureFlagsService, ARefusedTokenIsReportedOnceAndNotAnswered) {
    FlagsRig rig;
    rig.tokens.user = "";
    rig.script("/v1/solvane/config/", 401, R"({"error":"unauthorized"})");
    rig.script("/v1/solvane/config/", 200, "{}");
    rig.service.processMessage("getFeatureFlags", {});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return rig.tokens.refusals == 1; }));
    rig.service.processMessage("getFeatureFlags", {});
    ASSERT_TRUE(kittest::processEventsUntil([&] { return !rig.replies.empty(); }));
    EXPECT_EQ(rig.replies.size(), 1U) << "only the second request is answered";
    EXPECT_EQ(rig.tokens.refusals, 1);
}

}  // namespace
}  // namespace kestrane
