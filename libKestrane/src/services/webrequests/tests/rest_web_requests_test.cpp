/*
 * Sends blocking requests through a real REST client to a scripted local service, then checks both
 * the replies and what the service received. It covers a JSON success, a post with Basic
 * credentials, a 404 and a failed transfer.
 */
#include "RestRig.hpp"
#include "kestrane/services/webrequests/RestWebRequests.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace rest_web_requests_test {

using nlohmann::json;

TEST(RestWebRequests, BlockingRequestsGoThroughTheRestClient) {
    resttest::ServiceRig rig;
    RestWebRequests requests(rig.client);
    tools::ScriptedResponse found;
    found.body = R"({"version":"1.0"})";
    rig.service.script("GET", "/v1/update", found);
    tools::ScriptedResponse missing;
    missing.status = 404;
    missing.body = "none";
    rig.service.script("GET", "/v1/missing", missing);

    const WebReply update = requests.get({rig.url("/v1/update"), "", {}, "Bearer T", "", ""});
    EXPECT_TRUE(update.isSuccess);
    EXPECT_EQ(update.statusCode, 200);
    EXPECT_EQ(update.body, json({{"version", "1.0"}}));

    // This path has no script, so the rig's own answer to it has to count as a success.
    const WebReply sent = requests.post({rig.url("/v2/events"), R"({"events":[]})",
                                         {{"Content-Type", "application/json"}}, "", "key", "secret"});
    EXPECT_TRUE(sent.isSuccess);
    const auto seen = rig.service.requests();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer T");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, R"({"events":[]})");
    // Basic credentials are the Base64 form of "key:secret", built from the last two fields of the
    // request.
    EXPECT_EQ(seen[1].header("Authorization"), "Basic a2V5OnNlY3JldA==");

    const WebReply refused = requests.get({rig.url("/v1/missing"), "", {}, "", "", ""});
    EXPECT_FALSE(refused.isSuccess);
    EXPECT_EQ(refused.statusCode, 404);

    // This client lacks the rig's setup, so the transfer itself fails: status 0 and an error
    // member instead of an HTTP status.
    RestClient unpinned;
    const WebReply untrusted = RestWebRequests(unpinned).get({rig.url("/v1/update"), "", {}, "", "", ""});
    EXPECT_FALSE(untrusted.isSuccess);
    EXPECT_EQ(untrusted.statusCode, 0);
    EXPECT_TRUE(untrusted.body.contains("error"));
}

}  // namespace rest_web_requests_test
}  // namespace kestrane
