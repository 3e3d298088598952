// Asset downloads against the local stand-in service: tokens for private assets, digest checks, the
// status mapping and a repeated download that must not keep the failed attempt's bytes.
#include "FixedTokenAuthorizer.hpp"
#include "StandInService.hpp"
#include "kestrane/bus/HexString.hpp"
#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace kestrane::cdsa::data::datasources {
namespace {

namespace assets = domain::datasources::assets;
using testing::FixedTokenAuthorizer;
using testing::StandInService;

std::string sha256Hex(const std::string& bytes) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest);
    return agents::bus::toHexString(digest, sizeof digest);
}

class AssetDatasource : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new StandInService(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { server->service.clearRequests(); }

    domain::Asset download(const domain::AssetManifest& manifest, const std::string& token = "user-token") const {
        data::connection::CDSRestInCurlConnection transport(
            server->service.baseUrl(), testing::configWithTimeouts(3000, 10000, 10000), server->trust());
        const FixedTokenAuthorizer authorizer(token);
        const RESTAssetDatasource datasource(AgentConfig{}, &transport, &authorizer);
        return datasource.getAsset(manifest);
    }
    static domain::AssetManifest manifest(const std::string& path, const std::string& hash, bool isPrivate) {
        domain::AssetManifest made;
        made.id = agents::bus::Uuid::generate();
        made.hash = hash;
        made.url = server->service.baseUrl() + path;
        made.isPrivate = isPrivate;
        return made;
    }

    static inline StandInService* server = nullptr;
};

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
    server->service.script("GET", "/assets/retry.bin", {500, "partial error body", "text/plain", {}});
    const auto asset = download(manifest("/assets/retry.bin", sha256Hex(bytes), false));
    EXPECT_EQ(asset.payload.size(), bytes.size());
    EXPECT_EQ(server->service.requests().size(), 2U);
}

TEST_F(AssetDatasource, FailuresMapToTheirExceptionsAndNoUnverifiedAssetLeaves) {
    server->writeContent("assets/good.bin", "good");
    const std::string good = sha256Hex("good");
    struct Case {
        std::string path;
        int scripted;
        std::string hash;
        std::string expectedText;
    };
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
    server->service.script("GET", "/assets/good.bin", {404, "", "text/plain", {}});
    EXPECT_THROW(download(manifest("/assets/good.bin", good, false)), assets::CannotFindException);
    server->service.script("GET", "/assets/good.bin", {401, "", "text/plain", {}});
    EXPECT_THROW(download(manifest("/assets/good.bin", good, false)), assets::UnauthorizedPartnerException);
}

TEST_F(AssetDatasource, BadUrlsAndMissingTokensFailWithoutARequest) {
    for (const std::string url : {"ftp://host/a", "HTTPS://host/a", "host/a", "file:///etc/passwd"}) {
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

TEST_F(AssetDatasource, APrivateAssetIsCheckedAgainstTheServedDigest) {
    server->writeContent("assets/digest.bin", "digest-bytes");
    server->service.script(
        "GET", "/assets/digest.bin",
        {200, "digest-bytes", "application/octet-stream", {{"digest", "sha-256=" + sha256Hex("digest-bytes")}}});
    const auto asset = download(manifest("/assets/digest.bin", sha256Hex("stale"), true));
    EXPECT_EQ(asset.manifest.hash, sha256Hex("stale"));
    EXPECT_EQ(asset.payload.size(), 12U);
}

TEST(AssetUrls, SplitIntoSchemeWithHostAndTheRest) {
    EXPECT_EQ(RESTAssetDatasource::splitUrl("https://cdn.example/a/b"),
              (std::vector<std::string>{"https://cdn.example", "/a/b"}));
    EXPECT_EQ(RESTAssetDatasource::splitUrl("http://h:8080/x"), (std::vector<std::string>{"http://h", ":8080/x"}));
    EXPECT_EQ(RESTAssetDatasource::splitUrl("https://h"), (std::vector<std::string>{"https://h", ""}));
    EXPECT_TRUE(RESTAssetDatasource::splitUrl("Https://h/x").empty());
}

}  // namespace
}  // namespace kestrane::cdsa::data::datasources
