// Asset downloads against the local stand-in service: tokens for private assets, digest checks, the
// status mapping, a repeated download that must not keep the failed attempt's bytes, and what a hostile
// service may try: plain http, a digest header of its own, a body that does not end.
#include "FixedTokenAuthorizer.hpp"
#include "PlainListener.hpp"
#include "StandInService.hpp"
#include "kestrane/bus/HexString.hpp"
#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace kestrane::cdsa::data::datasources {
namespace asset_datasource_test {

namespace assets = domain::datasources::assets;
using testing::FixedTokenAuthorizer;
using testing::StandInService;

// Hashes by length, not up to a terminator, so zero bytes inside the content count too. The tests
// use the result both as the manifest's expected hash and, for other input, as a hash that cannot
// match.
std::string sha256Hex(const std::string& bytes) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest);
    return agents::bus::toHexString(digest, sizeof digest);
}

// One service instance is shared by the whole suite, because starting it is done once in
// SetUpTestSuite. The fixture clears only the request record between tests, so request counts
// start at zero, while written content is not removed here. A test should therefore use its own
// paths or write what it needs.
class AssetDatasource : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new StandInService(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { server->service.clearRequests(); }

    // Builds a new transport, authorizer and datasource for each call, so no client state passes
    // from one download to the next. The datasource is given the addresses of the other two, which
    // is why they are declared first and outlive it. Exceptions from getAsset pass straight
    // through to the test.
    domain::Asset download(const domain::AssetManifest& manifest, const std::string& token = "user-token") const {
        data::connection::CDSRestInCurlConnection transport(
            server->service.baseUrl(), testing::configWithTimeouts(3000, 10000, 10000), server->trust());
        const FixedTokenAuthorizer authorizer(token);
        const RESTAssetDatasource datasource(AgentConfig{}, &transport, &authorizer);
        return datasource.getAsset(manifest);
    }
    // The path is appended to the base URL as it stands, so it must begin with a slash. The
    // declared size is left unset; tests of the size limit fill it in afterwards.
    static domain::AssetManifest manifest(const std::string& path, const std::string& hash, bool isPrivate) {
        domain::AssetManifest made;
        made.id = agents::bus::Uuid::generate();
        made.hash = hash;
        made.url = server->service.baseUrl() + path;
        made.isPrivate = isPrivate;
        return made;
    }

    // Null until SetUpTestSuite has run, so download and manifest may be called only from within a
    // running test.
    static inline StandInService* server = nullptr;
};

// The public download runs first, so requests[0] is the one that must carry no token although the
// authorizer had one to give. Swapping the two downloads would break the index checks.
TEST_F(AssetDatasource, PublicAndPrivateDownloadsReturnTheVerifiedBytes) {
    const std::string bytes = "RIFF....WAVEfmt ";
    server->writeContent("assets/public.wav", bytes);
    server->writeContent("assets/private.wav", bytes);
    const auto open = download(manifest("/assets/public.wav", sha256Hex(bytes), false));
    const auto held = download(manifest("/assets/private.wav", sha256Hex(bytes), true));
    EXPECT_EQ(std::string(open.payload.begin(), open.payload.end()), bytes);
    EXPECT_EQ(std::string(held.payload.begin(), held.payload.end()), bytes);
    const auto requests = server->service.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].header("authorization"), "");
    EXPECT_EQ(requests[1].header("authorization"), "user-token");
}

TEST_F(AssetDatasource, ARetriedDownloadKeepsOnlyTheSecondAttemptsBytes) {
    const std::string bytes(300000, 'x');
    server->writeContent("assets/retry.bin", bytes);
    // The scripted answer serves the first attempt only; the second gets the written content. If
    // the 18 bytes of the error body stayed in the buffer, the payload would be 300018 bytes long
    // and its hash would no longer match.
    server->service.script("GET", "/assets/retry.bin", {500, "partial error body", "text/plain", {}});
    const auto asset = download(manifest("/assets/retry.bin", sha256Hex(bytes), false));
    EXPECT_EQ(asset.payload.size(), bytes.size());
    EXPECT_EQ(server->service.requests().size(), 2U);
}

// The catch takes the common base CannotGetAssetException, so the loop tells the cases apart by
// their text. An exception outside that family would escape the loop and fail the test.
TEST_F(AssetDatasource, FailuresMapToTheirExceptionsAndNoUnverifiedAssetLeaves) {
    server->writeContent("assets/good.bin", "good");
    const std::string good = sha256Hex("good");
    struct Case {
        std::string path;
        // Zero means that nothing is scripted: the service then hands out the written content, and
        // the failure has to come from the hash check instead of the status.
        int scripted;
        std::string hash;
        std::string expectedText;
    };
    // A 201 counts as a failure although it is a success code in HTTP. The last row shows that an
    // empty hash in the manifest does not switch the check off: it fails just as a wrong one does.
    const std::vector<Case> cases{
        {"/assets/good.bin", 401, good, "Unauthorized. Request to uri: "},
        {"/assets/good.bin", 403, good, "Access to specified asset is forbidden. "},
        {"/assets/good.bin", 404, good, "Specified asset was not found. "},
        {"/assets/good.bin", 201, good, "is failed with status: 201"},
        {"/assets/good.bin", 0, sha256Hex("other"), "Asset's hash is broken "},
        {"/assets/good.bin", 0, "", "Asset's hash is broken "},
    };
    for (const auto& item : cases) {
        if (item.scripted != 0) {
            server->service.script("GET", item.path, {item.scripted, "", "text/plain", {}});
        }
        try {
            download(manifest(item.path, item.hash, false));
            ADD_FAILURE() << "no failure for " << item.expectedText;
        } catch (const assets::CannotGetAssetException& failure) {
            EXPECT_NE(std::string(failure.what()).find(item.expectedText), std::string::npos) << failure.what();
        }
    }
    // The loop proves only the base type and the text. These two downloads pin the derived types,
    // so that a caller can catch a missing asset or a refused partner on its own.
    server->service.script("GET", "/assets/good.bin", {404, "", "text/plain", {}});
    EXPECT_THROW(download(manifest("/assets/good.bin", good, false)), assets::CannotFindException);
    server->service.script("GET", "/assets/good.bin", {401, "", "text/plain", {}});
    EXPECT_THROW(download(manifest("/assets/good.bin", good, false)), assets::UnauthorizedPartnerException);
}

// A private asset goes with the user's token: its 401 refuses that token, which a renewal can mend, and it is
// kept out of the asset failures that the download handlers answer themselves.
TEST_F(AssetDatasource, A401ForAPrivateAssetRefusesTheUsersToken) {
    server->writeContent("assets/held.bin", "held");
    server->service.script("GET", "/assets/held.bin", {401, "", "text/plain", {}});
    // The order of the handlers matters. If the refused token were reported by a type derived from
    // AssetDatasourceException, the first handler would take it and fail the test, so reaching the
    // second one shows that the two families are separate.
    try {
        download(manifest("/assets/held.bin", sha256Hex("held"), true));
        ADD_FAILURE() << "a refused token went unnoticed";
    } catch (const assets::AssetDatasourceException& wrong) {
        ADD_FAILURE() << "reported as an asset failure: " << wrong.what();
    } catch (const domain::datasources::CredentialsUnauthorizedException& refused) {
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // text must begin with these words, not merely contain them.
        EXPECT_EQ(std::string(refused.what()).rfind("Unauthorized. Request to uri: ", 0), 0U) << refused.what();
    }
    EXPECT_EQ(server->service.requests().back().header("authorization"), "user-token");
}

TEST_F(AssetDatasource, BadUrlsAndMissingTokensFailWithoutARequest) {
    for (const std::string url :
         {"ftp://host/a", "HTTPS://host/a", "host/a", "file:///etc/passwd", "http://127.0.0.1:9/a"}) {
        auto bad = manifest("/x", "", false);
        bad.url = url;
        EXPECT_THROW(download(bad), assets::CannotGetAssetException) << url;
    }
    for (const std::string token : {"", "INVALID"}) {
        try {
            download(manifest("/assets/good.bin", "", true), token);
            ADD_FAILURE() << "accepted token [" << token << "]";
        } catch (const assets::CannotGetAssetException& failure) {
            EXPECT_NE(std::string(failure.what()).find("Missing login credentials for request"), std::string::npos);
        }
    }
    EXPECT_TRUE(server->service.requests().empty());
}

// The digest header agrees with the substituted body, so a check of the body against the header
// would pass. Only a comparison with the manifest's hash, taken from "genuine", can fail here.
TEST_F(AssetDatasource, APrivateAssetIsCheckedAgainstTheManifestsHashWhateverTheResponseClaims) {
    server->service.script(
        "GET", "/assets/digest.bin",
        {200, "substituted", "application/octet-stream", {{"digest", "sha-256=" + sha256Hex("substituted")}}});
    try {
        download(manifest("/assets/digest.bin", sha256Hex("genuine"), true));
        ADD_FAILURE() << "substituted bytes were accepted";
    } catch (const assets::CannotGetAssetException& failure) {
        EXPECT_NE(std::string(failure.what()).find("Asset's hash is broken"), std::string::npos) << failure.what();
    }
}

TEST_F(AssetDatasource, APlainHttpUrlIsRefusedBeforeTheTokenLeaves) {
    // Listens on the port that the URL names, so even a connection that sends nothing would be
    // noticed. Checking the exception alone would not show whether the refusal came before or
    // after connecting.
    const testing::PlainListener listener;
    auto plain = manifest("/a.wav", sha256Hex("a"), true);
    plain.url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/a.wav";
    try {
        download(plain);
        ADD_FAILURE() << "a plain http URL was fetched";
    } catch (const assets::CannotGetAssetException& failure) {
        EXPECT_NE(std::string(failure.what()).find("only https:// asset URLs are fetched"), std::string::npos)
            << failure.what();
    }
    EXPECT_FALSE(listener.wasConnected());
}

TEST_F(AssetDatasource, ABodyPastItsDeclaredSizeIsStoppedThere) {
    struct Case {
        // Optional, because a declared size of 0 is a real limit and not the same as none. The
        // second case relies on this: 10 bytes served against a declared 0 must be refused.
        std::optional<std::uint64_t> declared;
        std::uint64_t served;
        std::string limitText;
    };
    // The endless body stands for one that never ends: the transfer must stop long before.
    const std::vector<Case> cases{{1000, 1536ULL << 20, "limit of 1000 bytes (its declared size)"},
                                  {0, 10, "limit of 0 bytes (its declared size)"}};
    for (const auto& item : cases) {
        server->service.clearRequests();
        // The counter runs on across the cases, so the amount sent for one download is the
        // difference from this starting value.
        const auto before = server->service.streamedBytesSent();
        tools::ScriptedResponse endless{200, "", "application/octet-stream", {}};
        endless.streamedBytes = item.served;
        server->service.script("GET", "/assets/endless.bin", endless);
        auto declared = manifest("/assets/endless.bin", sha256Hex(""), false);
        declared.size = item.declared;
        try {
            download(declared);
            ADD_FAILURE() << "a body past its declared size was taken";
        } catch (const assets::CannotGetAssetException& failure) {
            EXPECT_NE(std::string(failure.what()).find(item.limitText), std::string::npos) << failure.what();
        }
        EXPECT_EQ(server->service.requests().size(), 1U) << "a stopped transfer is not repeated";
        // The client's limit is 1000 bytes, but the service may have pushed more into buffers
        // before it sees the transfer end. The bound of 64 MiB leaves room for that and is still
        // far below the 1.5 GiB on offer.
        EXPECT_LT(server->service.streamedBytesSent() - before, 64ULL << 20) << "the transfer was not stopped";
    }
}

// The other side of the limit: 5 bytes against a declared 5 must pass, so the transfer may be
// stopped only once the size is exceeded, not when it is reached.
TEST_F(AssetDatasource, ABodyOfExactlyItsDeclaredSizeIsTaken) {
    server->writeContent("assets/exact.bin", "exact");
    auto exact = manifest("/assets/exact.bin", sha256Hex("exact"), false);
    exact.size = 5;
    EXPECT_EQ(download(exact).payload.size(), 5U);
}

TEST(AssetUrls, SplitIntoSchemeWithHostAndTheRest) {
    EXPECT_EQ(RESTAssetDatasource::splitUrl("https://cdn.example/a/b"),
              (std::vector<std::string>{"https://cdn.example", "/a/b"}));
    EXPECT_EQ(RESTAssetDatasource::splitUrl("https://h:8080/x"), (std::vector<std::string>{"https://h", ":8080/x"}));
    EXPECT_TRUE(RESTAssetDatasource::splitUrl("http://h/x").empty());
    EXPECT_EQ(RESTAssetDatasource::splitUrl("https://h"), (std::vector<std::string>{"https://h", ""}));
    EXPECT_TRUE(RESTAssetDatasource::splitUrl("Https://h/x").empty());
}

}  // namespace asset_datasource_test
}  // namespace kestrane::cdsa::data::datasources
