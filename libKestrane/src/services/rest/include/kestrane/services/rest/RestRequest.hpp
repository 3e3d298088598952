#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kestrane {

// One backend request as a service describes it; a value left absent takes the client's default.
struct RestRequest {
    RestRequest() = default;
    explicit RestRequest(std::string requestUrl) : url(std::move(requestUrl)) {}
    RestRequest(std::string requestUrl, std::map<std::string, std::string> query)
        : url(std::move(requestUrl)), queryParams(std::move(query)) {}
    RestRequest(std::string requestUrl, std::string requestBody, std::map<std::string, std::string> requestHeaders,
                std::map<std::string, std::string> query)
        : url(std::move(requestUrl)), body(std::move(requestBody)), headers(std::move(requestHeaders)),
          queryParams(std::move(query)) {}

    std::string url;
    // Sent by put, post, patch and remove; get sends none.
    std::string body;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> queryParams;
    std::optional<std::int64_t> requestTimeoutMs;
    std::optional<std::int64_t> connectTimeoutMs;
    std::optional<std::int32_t> maxRedirects;
    // get only: the body goes to this file instead of memory.
    std::optional<std::filesystem::path> downloadPath;
    // The whole Authorization value; wins over username/password.
    std::string authorization;
    std::string username;
    std::string password;
};

struct RestResponse {
    nlohmann::json body = nlohmann::json::object();
    bool isSuccess = false;
    std::int32_t statusCode = 0;
    std::int32_t curlCode = 0;
};

using RestCallback = std::function<void(const RestResponse&)>;

}  // namespace kestrane
