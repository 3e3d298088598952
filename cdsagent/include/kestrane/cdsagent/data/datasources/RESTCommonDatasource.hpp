#pragma once

#include "kestrane/cdsagent/domain/ITokenAuthorizer.hpp"
#include "kestrane/cdsagent/domain/connection/CDSConnection.hpp"

namespace kestrane::cdsa::data::datasources {

struct RESTCommonDatasource {
    // Without authorize: no headers. With it: "authorization" with the authorizer's token as it is;
    // CredentialsAreMissingException when there is no usable token (none, empty or "INVALID").
    static domain::connection::Headers getCommonHeaders(const domain::auth::ITokenAuthorizer* authorizer,
                                                        bool authorize);
};

}  // namespace kestrane::cdsa::data::datasources
