#pragma once

#include "kestrane/json/Json.hpp"

namespace kestrane::ws::control_api {

// Where the account service lists the controllers that may register, relative to its base address.
inline constexpr const char* kAllowedClientListPath = "/v1/desktop/api.windows/v2/windowsb2c/controlapiclientlist";

// The outcome of one fetch of the allowed-client list: on success the parsed body (an array of
// {"clientKey", "clientName"}), otherwise a description of the failure.
struct AllowedClientsReply {
    bool succeeded = false;
    nlohmann::json body;
};

// Fetches the allowed-client list once, blocking the caller until the answer (and any retry) is in.
class IAllowedClientList {
public:
    virtual ~IAllowedClientList() = default;
    virtual AllowedClientsReply fetchAllowedClients() = 0;
};

}  // namespace kestrane::ws::control_api
