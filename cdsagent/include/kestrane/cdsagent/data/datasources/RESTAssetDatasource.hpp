#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/cdsagent/domain/ITokenAuthorizer.hpp"
#include "kestrane/cdsagent/domain/connection/CDSConnection.hpp"
#include "kestrane/cdsagent/domain/datasources/IAssetDatasource.hpp"

#include <string>
#include <vector>

namespace kestrane::cdsa::data::datasources {

// Downloads one asset file over HTTPS, with the access token when the asset is private, and returns it
// only when its bytes match the manifest's SHA-256 digest. The body may be no longer than the size the
// manifest declares, and never longer than kMaxAssetBytes: the transfer stops there. Every failure is
// an assets:: datasource exception.
class RESTAssetDatasource : public domain::datasources::IAssetDatasource {
public:
    static constexpr std::uint64_t kMaxAssetBytes = 256U << 20;

    // std::runtime_error when there is no transport.
    RESTAssetDatasource(AgentConfig config, domain::connection::CDSConnection* connection,
                        const domain::auth::ITokenAuthorizer* authorizer);

    domain::Asset getAsset(const domain::AssetManifest& manifest) const override;

    // The scheme with the host, and the rest; empty unless the URL is https in lower case.
    static std::vector<std::string> splitUrl(const std::string& url);
    static bool verifyAssetHash(const domain::Asset& asset, const std::string& expected);

private:
    AgentConfig config_;
    domain::connection::CDSConnection* connection_;
    const domain::auth::ITokenAuthorizer* authorizer_;
};

}  // namespace kestrane::cdsa::data::datasources
