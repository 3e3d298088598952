#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace kestrane {

struct WebRequest {
    std::string url;
    // Sent by post only.
    std::string body;
    std::map<std::string, std::string> headers;
    // The whole Authorization value; wins over the Basic credentials.
    std::string authorization;
    std::string username;
    std::string password;
};

// As the REST client reports a reply: success is a status from 200 to 299 with an empty or JSON body; a
// body that is not JSON arrives as {"description": <reply text>}, a transport failure with status 0 and
// {"error": <message>}.
struct WebReply {
    bool isSuccess = false;
    std::int32_t statusCode = 0;
    nlohmann::json body = nlohmann::json::object();
};

// Each call performs one request on the calling thread and returns its reply; it never throws for a
// failed transfer.
class IWebRequests {
public:
    virtual ~IWebRequests() = default;
    virtual WebReply get(const WebRequest& request) = 0;
    virtual WebReply post(const WebRequest& request) = 0;
};

}  // namespace kestrane
