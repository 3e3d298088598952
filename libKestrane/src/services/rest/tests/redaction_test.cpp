#include "kestrane/services/rest/Redaction.hpp"

#include <gtest/gtest.h>

namespace kestrane::rest {
namespace redaction_test {

using nlohmann::json;

constexpr const char* kToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEifQ.c2lnbmF0dXJlLWJ5dGVz";

TEST(Redaction, HidesSecretMembersAndTokenShapedTextsAtAnyDepth) {
    struct Case {
        json value;
        json expected;
    };
    const std::vector<Case> cases{
        {{{"access_token", "a"}, {"refresh_token", "r"}, {"token_type", "bearer"}},
         {{"access_token", kRedacted}, {"refresh_token", kRedacted}, {"token_type", "bearer"}}},
        {{{"type", "doLogin"}, {"object", {{"code", "c0de"}, {"userId", "u"}}}},
         {{"type", "doLogin"}, {"object", {{"code", kRedacted}, {"userId", "u"}}}}},
        {{{"Authorization", "Bearer x"}, {"Client_Secret", "s"}, {"password", "p"}},
         {{"Authorization", kRedacted}, {"Client_Secret", kRedacted}, {"password", kRedacted}}},
        {{{"list", {{{"id_token", "i"}}, std::string("Bearer ") + kToken}}},
         {{"list", {{{"id_token", kRedacted}}, kRedacted}}}},
        {{{"code", nullptr}, {"email", "a.b@c.d"}, {"version", "1.2.3"}},
         {{"code", nullptr}, {"email", "a.b@c.d"}, {"version", "1.2.3"}}},
        {json("plain"), json("plain")},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(redacted(item.value), item.expected) << item.value.dump();
    }
}

TEST(Redaction, TextIsRedactedAsJsonWhenItParses) {
    EXPECT_EQ(redactedText(R"({"access_token":"a","n":1})"), R"({"access_token":"********","n":1})");
    EXPECT_EQ(redactedText(std::string("token ") + kToken + " refused"), kRedacted);
    EXPECT_EQ(redactedText("Not Found"), "Not Found");
    EXPECT_EQ(redactedText("https://127.0.0.1:5/v1/accounts/users/u-1"), "https://127.0.0.1:5/v1/accounts/users/u-1");
}

// A service's body is printed only within the nesting bound: printing and copying recurse once per level.
TEST(Redaction, TextNestedPastTheBoundIsNotShown) {
    EXPECT_EQ(redactedText(std::string(100'000, '[') + std::string(100'000, ']')), "<nested too deep>");
    nlohmann::json value = nlohmann::json::array();
    for (int level = 0; level < 100'000; ++level) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    EXPECT_EQ(redacted(value).dump().size(), 64 * 2 + std::string_view(R"("<nested too deep>")").size());
}

}  // namespace redaction_test
}  // namespace kestrane::rest
