#include "kestrane/cdsagent/data/datasources/RESTCommonDatasource.hpp"

#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane::cdsa::data::datasources {

domain::connection::Headers RESTCommonDatasource::getCommonHeaders(const domain::auth::ITokenAuthorizer* authorizer,
                                                                   bool authorize) {
    static constexpr std::string_view kTag = "RESTCommonDatasource [getCommonHeaders]";
    if (!authorize) {
        return {};
    }
    std::string token = authorizer != nullptr ? authorizer->token() : std::string();
    if (token.empty() || token == "INVALID") {
        spdlog::warn("{} NO access token: `Authorization` header will not be added.", kTag);
        throw domain::datasources::CredentialsAreMissingException(
            fmt::format("{} Missing login credentials for request", kTag));
    }
    spdlog::info("{} token has been added to the header.", kTag);
    return {{"authorization", std::move(token)}};
}

}  // namespace kestrane::cdsa::data::datasources
