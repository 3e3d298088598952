#include "kestrane/services/accounts/AccountRequests.hpp"

#include <gtest/gtest.h>

namespace kestrane::accounts {
namespace account_requests_test {

using nlohmann::json;

const AccountsConfig kConfig{"https://accounts.test", "client-id", "client-secret"};

TEST(AccountRequests, TokenRequestBodiesForBothGrants) {
    EXPECT_EQ(buildTokenRequest(kConfig, "X", "ignored"),
              R"({"client_id":"client-id","client_secret":"client-secret","code":"X",)"
              R"("grant_type":"authorization_code","refresh_token":""})");
    EXPECT_EQ(buildTokenRequest(kConfig, "", "R"),
              R"({"client_id":"client-id","client_secret":"client-secret","code":"",)"
              R"("grant_type":"refresh_token","refresh_token":"R"})");
    EXPECT_EQ(json::parse(buildTokenRequest(kConfig, "", ""))["refresh_token"], "");
    EXPECT_EQ(json::parse(buildTokenRequest(kConfig, "é", ""))["code"], "é");
}

TEST(AccountRequests, RequestsCarryTheirUrlHeadersAndShortTimeOuts) {
    struct Case {
        RestRequest request;
        std::string url;
        std::map<std::string, std::string> headers;
    };
    const std::vector<Case> cases{
        {tokenRequest(kConfig, "{}"), "https://accounts.test/v1/oauth/token",
         {{"Content-Type", "application/json; charset=utf-8"}, {"request-id", "1"}}},
        {userRequest(kConfig, "user-1", "Bearer T"), "https://accounts.test/v1/accounts/users/user-1",
         {{"Authorization", "Bearer T"}, {"request-id", "1"}}},
        {userRequest(kConfig, "a b+é", "Bearer T"), "https://accounts.test/v1/accounts/users/a%20b%2b%c3%a9",
         {{"Authorization", "Bearer T"}, {"request-id", "1"}}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(item.request.url, item.url);
        EXPECT_EQ(item.request.headers, item.headers) << item.url;
        EXPECT_EQ(item.request.requestTimeoutMs, 5000);
        EXPECT_EQ(item.request.connectTimeoutMs, 1000);
        EXPECT_EQ(item.request.maxRedirects, 0);
    }
    EXPECT_EQ(tokenRequest(kConfig, "body").body, "body");
}

TEST(AccountRequests, AUserIdIsOnePathSegmentOrRefused) {
    for (const std::string id : {"", ".", "..", "a/b", "../admin", "u?x=1", "u#f", "a\\b"}) {
        EXPECT_THROW(userRequest(kConfig, id, "Bearer T"), std::invalid_argument) << id;
    }
}

TEST(AccountRequests, UnknownRefreshTimesWaitLongerEachTimeUpToALimit) {
    AccountsConfig config = kConfig;
    config.unknownRefreshDelay = std::chrono::seconds(30);
    config.longestUnknownRefreshDelay = std::chrono::seconds(200);
    const std::vector<std::pair<int, std::int64_t>> cases{{0, 30}, {1, 60}, {2, 120}, {3, 200}, {40, 200}};
    for (const auto& [inARow, seconds] : cases) {
        EXPECT_EQ(unknownRefreshDelay(config, inARow).count(), seconds) << inARow;
    }
}

}  // namespace account_requests_test
}  // namespace kestrane::accounts
