#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/Sha256Hex.hpp"
#include "kestrane/cdsagent/data/datasources/RESTCommonDatasource.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <regex>

namespace kestrane::cdsa::data::datasources {

namespace {

namespace assets = domain::datasources::assets;

constexpr std::string_view kTag = "RESTAssetDatasource [getAsset]";
constexpr std::size_t kFirstReservation = 1U << 20;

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
    static const std::regex pattern("^(https://[^:^/]*)(.*)$", std::regex::ECMAScript);
    std::smatch parts;
    if (!std::regex_match(url, parts, pattern) || parts.size() != 3) {
        return {};
    }
    return {parts[1].str(), parts[2].str()};
}

bool RESTAssetDatasource::verifyAssetHash(const domain::Asset& asset, const std::string& expected) {
    const std::string calculated = sha256Hex(asset.payload);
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
        throw assets::CannotGetAssetException(
            fmt::format("Not valid url: only https:// asset URLs are fetched [{}]", manifest.url));
    }

    const std::uint64_t limit = std::min(manifest.size.value_or(kMaxAssetBytes), kMaxAssetBytes);
    domain::Asset result{manifest, {}};
    result.payload.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kFirstReservation)));
    bool overLimit = false;
    const auto onData = [&result, &overLimit, limit](const char* bytes, std::size_t size, std::size_t count) {
        const std::size_t length = size * count;
        if (length > limit - result.payload.size()) {
            overLimit = true;
            return std::size_t{0};
        }
        result.payload.insert(result.payload.end(), reinterpret_cast<const std::uint8_t*>(bytes),
                              reinterpret_cast<const std::uint8_t*>(bytes) + length);
        return length;
    };
    // A repeated attempt delivers the whole body again: what the failed one delivered is dropped.
    const auto onRestart = [&result] { result.payload.clear(); };

    // Only the manifest names the digest: whatever the response says of its own bytes is not trusted.
    const auto response = connection_->getFile(manifest.url, headers, onData, {}, onRestart);
    if (overLimit) {
        fail<assets::CannotGetAssetException>(
            fmt::format("The asset's body is larger than the limit of {} bytes ({}) [{}]", limit,
                        manifest.size ? "its declared size" : "assets of no declared size", manifest.url));
    }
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
        case 401: {
            const auto text = fmt::format("Unauthorized. {}", outcome);
            // Only a private asset is asked for with the user's token, and only then can a renewed one help.
            if (manifest.isPrivate)
                fail<domain::datasources::CredentialsUnauthorizedException>(text);
            fail<assets::UnauthorizedPartnerException>(text);
        }
        case 403: fail<assets::ForbiddenException>(fmt::format("Access to specified asset is forbidden. {}", outcome));
        case 404: fail<assets::CannotFindException>(fmt::format("Specified asset was not found. {}", outcome));
        default: fail<assets::CannotGetAssetException>(outcome);
    }
    if (!verifyAssetHash(result, manifest.hash)) {
        fail<assets::CannotGetAssetException>(fmt::format("Asset's hash is broken {}", outcome));
    }
    return result;
}

}  // namespace kestrane::cdsa::data::datasources
