#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"

#include "kestrane/bus/HexString.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/data/datasources/RESTCommonDatasource.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <spdlog/spdlog.h>

#include <regex>

namespace kestrane::cdsa::data::datasources {

namespace {

namespace assets = domain::datasources::assets;

constexpr std::string_view kTag = "RESTAssetDatasource [getAsset]";
constexpr std::size_t kFirstReservation = 1U << 20;
constexpr std::string_view kDigestMarker = "digest: sha-256=";

template <typename Failure>
[[noreturn]] void fail(const std::string& message) {
    spdlog::error("{} {}", kTag, message);
    sendExceptionReport(kTag, message);
    throw Failure(message);
}

}  // namespace

RESTAssetDatasource::RESTAssetDatasource(AgentConfig config, domain::connection::CDSConnection* connection,
                                         const domain::auth::ITokenAuthorizer* authorizer)
    : config_(std::move(config)), connection_(connection), authorizer_(authorizer) {
    if (connection_ == nullptr) {
        throw std::runtime_error("RESTAssetDatasource::RESTAssetDatasource() - CDSConnection is not set");
    }
}

std::vector<std::string> RESTAssetDatasource::splitUrl(const std::string& url) {
    static const std::regex pattern("^(https?://[^:^/]*)(.*)$", std::regex::ECMAScript);
    std::smatch parts;
    if (!std::regex_match(url, parts, pattern) || parts.size() != 3) {
        return {};
    }
    return {parts[1].str(), parts[2].str()};
}

bool RESTAssetDatasource::verifyAssetHash(const domain::Asset& asset, const std::string& expected) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(asset.payload.data(), asset.payload.size(), digest);
    const std::string calculated = agents::bus::toHexString(digest, sizeof digest);
    if (calculated != expected) {
        spdlog::warn("Asset hash mismatch: manifest [{}], calculated [{}], asset [{}]", asset.manifest.hash, calculated,
                     asset.manifest.id.toString());
        return false;
    }
    return true;
}

domain::Asset RESTAssetDatasource::getAsset(const domain::AssetManifest& manifest) const {
    spdlog::debug("{} {}", kTag, manifest.id.toString());
    domain::connection::Headers headers;
    try {
        headers = RESTCommonDatasource::getCommonHeaders(authorizer_, manifest.isPrivate);
    } catch (const domain::datasources::CredentialsAreMissingException& missing) {
        sendExceptionReport("REST getAsset error: missing credentials", missing.what());
        throw assets::CannotGetAssetException(fmt::format("{} FAIL error: {}", kTag, missing.what()));
    }
    spdlog::debug("{} assetManifest URL [{}]", kTag, manifest.url);
    if (splitUrl(manifest.url).size() != 2) {
        sendExceptionReport("REST getAsset error: invalid URL", "Not a valid URL [{}]", manifest.url);
        throw assets::CannotGetAssetException("Not valid url");
    }

    domain::Asset result{manifest, {}};
    result.payload.reserve(kFirstReservation);
    std::string expectedHash = manifest.hash;
    const auto onData = [&result](const char* bytes, std::size_t size, std::size_t count) {
        const std::size_t length = size * count;
        result.payload.insert(result.payload.end(), reinterpret_cast<const std::uint8_t*>(bytes),
                              reinterpret_cast<const std::uint8_t*>(bytes) + length);
        return length;
    };
    domain::connection::ReceiveCallback onHeader;
    if (manifest.isPrivate) {
        onHeader = [&expectedHash](const char* bytes, std::size_t size, std::size_t count) {
            const std::string_view line(bytes, size * count);
            if (line.find(kDigestMarker) != std::string_view::npos) {
                const std::size_t end = line.size() >= kDigestMarker.size() + 2 ? line.size() - 2 : line.size();
                expectedHash = std::string(line.substr(kDigestMarker.size(), end - kDigestMarker.size()));
            }
            return size * count;
        };
    }
    // A repeated attempt delivers the whole body again: what the failed one delivered is dropped.
    const auto onRestart = [&] {
        result.payload.clear();
        expectedHash = manifest.hash;
    };

    const auto response = connection_->getFile(manifest.url, headers, onData, onHeader, onRestart);
    if (!response.isTransportOk()) {
        const std::string message = fmt::format("http client error {}: {}", response.curlCode, response.message);
        spdlog::error("{} {}", kTag, message);
        sendExceptionReport(kTag, message);
        throw assets::CannotQueryAPIException(fmt::format("{} {}", kTag, message));
    }
    result.payload.shrink_to_fit();
    const std::string outcome = fmt::format("Request to uri: {} is failed with status: {}, response body: [{}]",
                                            manifest.url, response.statusCode, response.body);
    switch (response.statusCode) {
        case 200: break;
        case 401: fail<assets::UnauthorizedPartnerException>(fmt::format("Unauthorized. {}", outcome));
        case 403: fail<assets::ForbiddenException>(fmt::format("Access to specified asset is forbidden. {}", outcome));
        case 404: fail<assets::CannotFindException>(fmt::format("Specified asset was not found. {}", outcome));
        default: fail<assets::CannotGetAssetException>(outcome);
    }
    if (!verifyAssetHash(result, expectedHash)) {
        fail<assets::CannotGetAssetException>(fmt::format("Asset's hash is broken {}", outcome));
    }
    return result;
}

}  // namespace kestrane::cdsa::data::datasources
