#include "kestrane/services/accounts/AccountRecords.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane::accounts {
namespace account_records_test {

using nlohmann::json;
using ::testing::HasSubstr;

// The reader's error text, or "" when it reads.
template <typename Reader>
std::string failureOf(Reader reader, const json& value) {
    try {
        reader(value);
        return "";
    } catch (const json::exception& error) {
        return error.what();
    }
}

TEST(AccountRecords, LoginCodeRequestPrefersTheTopLevelCode) {
    struct Case {
        json value;
        std::string effective;
    };
    const std::vector<Case> cases{
        {{{"code", ""}, {"object", {{"code", "abc"}}}}, "abc"},
        {{{"code", "xyz"}, {"object", {{"code", "abc"}}}}, "xyz"},
        {json::object(), ""},
        {{{"type", "doLogin"}, {"object", {{"code", "c"}, {"other", 1}}}}, "c"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(readLoginCodeRequest(item.value).effectiveCode(), item.effective) << item.value.dump();
    }
}

TEST(AccountRecords, TokenSetAppliesTypeAndFallsBackToAuthorization) {
    const TokenSet plain = readTokenSet({{"token_type", "bearer"}, {"access_token", "A"}, {"refresh_token", "R"}});
    EXPECT_EQ(plain.appliedTokenType(), "Bearer");
    EXPECT_EQ(plain.appliedAccessToken(), "A");
    EXPECT_EQ(plain.refreshToken, "R");
    const TokenSet fallback = readTokenSet({{"access_token", ""}, {"authorization", "Z"}});
    EXPECT_EQ(fallback.appliedAccessToken(), "Z");
    EXPECT_EQ(fallback.appliedTokenType(), "");
    EXPECT_EQ(fallback.refreshToken, "");
}

TEST(AccountRecords, UserReadsWithDefaultsAndKeepsOptionalTextsApart) {
    const AccountUser empty = readAccountUser(json::object());
    EXPECT_FALSE(empty.email.has_value());
    EXPECT_FALSE(empty.name.has_value());
    EXPECT_FALSE(empty.attributes.hasStreamdeckDevice);
    EXPECT_TRUE(empty.loginProviders.empty());
    EXPECT_TRUE(empty.devices.empty());

    const AccountUser full = readAccountUser({{"email", nullptr},
                                              {"nickName", "n"},
                                              {"attributes", {{"hasStreamdeckDevice", true}, {"affiliate", {1, "x"}}}},
                                              {"localization", {{"locale", "de_DE"}}},
                                              {"loginProviders", {{{"name", "mail"}}}},
                                              {"devices", {{{"id", 1}}}}});
    EXPECT_FALSE(full.email.has_value());
    EXPECT_EQ(full.nickName, "n");
    EXPECT_TRUE(full.attributes.hasStreamdeckDevice);
    EXPECT_EQ(full.attributes.affiliate.size(), 2U);
    EXPECT_EQ(full.localization.locale, "de_DE");
    EXPECT_EQ(full.localization.currency, "");
    ASSERT_EQ(full.loginProviders.size(), 1U);
    EXPECT_EQ(full.loginProviders[0].status, "");
    EXPECT_EQ(full.loginProviders[0].name, "mail");
    EXPECT_EQ(full.devices.size(), 1U);
}

TEST(AccountRecords, WrongKindsFailWithTheLibrarysTypeErrors) {
    struct Case {
        std::string name;
        std::function<void(const json&)> reader;
        json value;
        std::string error;
    };
    const auto login = [](const json& value) { readLoginCodeRequest(value); };
    const auto tokens = [](const json& value) { readTokenSet(value); };
    const auto user = [](const json& value) { readAccountUser(value); };
    const std::vector<Case> cases{
        {"object is a text", login, {{"object", "x"}}, "cannot use value() with string"},
        {"request is an array", login, json::array(), "cannot use value() with array"},
        {"code is a number", login, {{"code", 5}}, "type must be string, but is number"},
        {"refresh token null", tokens, {{"refresh_token", nullptr}}, "type must be string, but is null"},
        {"token reply is a text", tokens, "t", "cannot use value() with string"},
        {"email a number", user, {{"email", 1}}, "type must be string, but is number"},
        {"streamdeck a text", user, {{"attributes", {{"hasStreamdeckDevice", "yes"}}}},
         "type must be boolean, but is string"},
        {"devices an object", user, {{"devices", json::object()}}, "type must be array, but is object"},
        {"provider not an object", user, {{"loginProviders", {1}}}, "cannot use value() with number"},
        {"user is null", user, nullptr, "cannot use value() with null"},
    };
    for (const Case& item : cases) {
        EXPECT_THAT(failureOf(item.reader, item.value), HasSubstr(item.error)) << item.name;
    }
}

}  // namespace account_records_test
}  // namespace kestrane::accounts
