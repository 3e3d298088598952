// The token authorizer's states (not configured, configured without credentials, holding a token, and
// configured again) as the request headers see them.
#include "StandInService.hpp"
#include "kestrane/cdsagent/data/datasources/RESTCommonDatasource.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/TokenAuthorizer.hpp"

#include <gtest/gtest.h>

namespace kestrane::cdsa::domain::auth {
namespace token_authorizer_test {

namespace bus = agents::bus;
using data::datasources::RESTCommonDatasource;
using testing::CapturedLog;

bus::Message loginReply(const std::string& authorization) {
    nlohmann::json payload{{"type", "doLogin"},
                           {"id", bus::Uuid::generate().toString()},
                           {"sourceType", "AccountsAgent"},
                           {"sourceVersion", "1.0.0"},
                           {"sourceUuid", bus::Uuid::generate().toString()},
                           {"object", {{"userId", "user-1"}, {"authorization", authorization}}}};
    return bus::Message{{bus::toNumber(bus::Channel::Responses), 120, 1}, payload, {}};
}

// The headers of a request that needs the token, or the refusal's text.
std::string headerOrRefusal(const ITokenAuthorizer& authorizer) {
    try {
        return RESTCommonDatasource::getCommonHeaders(&authorizer, true).at("authorization");
    } catch (const datasources::CredentialsAreMissingException& missing) {
        return std::string("refused: ") + missing.what();
    }
}

const std::string kRefused = "refused: RESTCommonDatasource [getCommonHeaders] Missing login credentials for request";

TEST(TokenAuthorizer, StatesAsTheRequestHeadersSeeThem) {
    TokenAuthorizer authorizer;
    std::vector<std::string> sent;
    const auto configure = [&] {
        authorizer.configure([&](const bus::Message& message) { sent.push_back(message.payload.value("type", "")); },
                             [](const bus::Message&) {}, [] {});
    };
    {
        const CapturedLog log;
        EXPECT_FALSE(authorizer.isAuthorization(loginReply("early")));
        EXPECT_TRUE(log.lines().empty()) << "an unconfigured authorizer answers false silently";
        EXPECT_TRUE(RESTCommonDatasource::getCommonHeaders(&authorizer, false).empty());
        EXPECT_TRUE(log.lines().empty()) << "no token needed, nothing asked";
        EXPECT_EQ(authorizer.token(), "");
        EXPECT_TRUE(log.contains("TokenAuthorizer::token() invalid instance"));
        EXPECT_EQ(headerOrRefusal(authorizer), kRefused);
    }

    configure();
    EXPECT_EQ(sent, std::vector<std::string>{"getAccessToken"}) << "configuring asks for a token at once";
    EXPECT_EQ(authorizer.token(), "INVALID");
    EXPECT_EQ(headerOrRefusal(authorizer), kRefused);

    struct Login {
        std::string authorization;
        std::string header;
    };
    for (const auto& login :
         std::vector<Login>{{"Bearer abc", "Bearer abc"}, {"invalid", "invalid"}, {"INVALID", kRefused}}) {
        EXPECT_TRUE(authorizer.isAuthorization(loginReply(login.authorization)));
        EXPECT_EQ(headerOrRefusal(authorizer), login.header) << login.authorization;
    }

    EXPECT_TRUE(authorizer.isAuthorization(loginReply("Bearer abc")));
    configure();
    EXPECT_EQ(authorizer.token(), "INVALID") << "configuring again drops the credentials";
    EXPECT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent.back(), "getAccessToken");
}

}  // namespace token_authorizer_test
}  // namespace kestrane::cdsa::domain::auth
