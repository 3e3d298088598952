#include "TokenSigner.hpp"
#include "kestrane/services/accounts/AccessToken.hpp"

#include <gtest/gtest.h>

namespace kestrane::accounts {
namespace access_token_test {

using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000;

std::string base64Url(const std::string& text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = -6;
    for (const unsigned char byte : text) {
        value = (value << 8) + byte;
        bits += 8;
        while (bits >= 0) {
            out.push_back(kAlphabet[(value >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    if (bits > -6) out.push_back(kAlphabet[((value << 8) >> (bits + 8)) & 0x3F]);
    return out;
}

// A token made by hand, for headers and payloads no signer writes.
std::string handMade(const json& header, const std::string& payload, const std::string& signature = "c2ln") {
    return base64Url(header.dump()) + "." + base64Url(payload) + "." + signature;
}

class AccessTokenTest : public ::testing::Test {
protected:
    tools::TokenSigner signer;
};

TEST_F(AccessTokenTest, ExpiryFollowsTheExpClaimWhateverTheAlgorithmOrSignature) {
    const std::string valid = signer.rs256({{"sub", "u"}, {"iat", kNow - 10}, {"exp", kNow + 3600}});
    std::string badSignature = valid;
    badSignature.back() = badSignature.back() == 'A' ? 'B' : 'A';
    struct Case {
        std::string name;
        std::string token;
        bool expired;
        bool decodes;
    };
    const std::vector<Case> cases{
        {"empty", "", true, false},
        {"INVALID", "INVALID", true, false},
        {"invalid in lower case", "invalid", false, false},
        {"opaque refresh token", "3f2a9c0d", false, false},
        {"RS256 valid", valid, false, true},
        {"RS256 with a bad signature", badSignature, false, true},
        {"RS256 exp one second ago", signer.rs256({{"exp", kNow - 1}}), true, true},
        {"RS256 exp this second", signer.rs256({{"exp", kNow}}), false, true},
        {"HS256 exp in the past", tools::TokenSigner::hs256({{"exp", kNow - 100}}, "per-run-secret"), true, true},
        {"no exp at all", signer.rs256({{"sub", "u"}}), false, true},
        {"exp not a number", signer.rs256({{"exp", "soon"}}), false, true},
        {"alg in lower case", handMade({{"alg", "rs256"}, {"typ", "JWT"}}, json{{"exp", kNow - 5}}.dump()), true, true},
        {"typ not JWT", handMade({{"alg", "RS256"}, {"typ", "JWS"}}, "{}"), false, false},
        {"alg not a text", handMade({{"alg", 7}}, "{}"), false, false},
        {"payload not JSON", handMade({{"alg", "RS256"}}, "{no"), false, false},
        {"three dots", handMade({{"alg", "RS256"}}, "{}") + ".x", false, false},
        {"no signature", handMade({{"alg", "RS256"}}, "{}", ""), false, false},
        {"too long", handMade({{"alg", "RS256"}}, json{{"pad", std::string(kMaxTokenBytes, 'p')}}.dump()), false, false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(isTokenExpired(item.token, kNow), item.expired) << item.name;
        EXPECT_EQ(decodeToken(item.token).has_value(), item.decodes) << item.name;
    }
}

TEST_F(AccessTokenTest, DecodingReturnsTheClaims) {
    const std::optional<json> payload = decodeToken(signer.rs256({{"sub", "user-1"}, {"iat", 5}}));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->at("sub"), "user-1");
    EXPECT_EQ(payload->at("iat"), 5);
}

TEST_F(AccessTokenTest, RefreshTimeIsFivePercentOfTheLifetimeBeforeExpiry) {
    struct Case {
        std::string name;
        json claims;
        std::optional<std::int64_t> refreshAt;
    };
    const std::int64_t later = kNow + 100000;
    const std::vector<Case> cases{
        {"lifetime 600", {{"iat", later - 600}, {"exp", later}}, later - 30},
        {"one hour", {{"iat", later - 3600}, {"exp", later}}, later - 180},
        {"seven seconds", {{"iat", later - 7}, {"exp", later}}, later - 1},
        {"no lifetime", {{"iat", later}, {"exp", later}}, later},
        {"exp before iat", {{"iat", later + 200}, {"exp", later}}, later + 10},
        {"fractional claims", {{"iat", later - 599.9}, {"exp", later + 0.5}}, later - 30},
        {"exp but no iat", {{"exp", later}}, std::nullopt},
        {"iat but no exp", {{"iat", later}}, std::nullopt},
        {"iat a text", {{"iat", "x"}, {"exp", later}}, std::nullopt},
        {"already expired", {{"iat", kNow - 20}, {"exp", kNow - 10}}, std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(refreshTimeOf(signer.rs256(item.claims), kNow), item.refreshAt) << item.name;
    }
    EXPECT_EQ(refreshTimeOf("opaque", kNow), std::nullopt);
}

}  // namespace access_token_test
}  // namespace kestrane::accounts
