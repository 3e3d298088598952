#pragma once

#include "kestrane/https/ReceiveCallback.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cdsa::domain::connection {

// The outcome of one request: a failed transfer is reported here, never thrown.
struct CDSResponse {
    std::int32_t curlCode = -1;
    std::string message;
    std::int32_t statusCode = -1;
    std::string body;
    std::int64_t durationMs = 0;

    bool isTransportOk() const { return curlCode == 0; }
    bool isSuccessStatus() const { return statusCode >= 200 && statusCode <= 299; }
    bool shouldRetryRequest() const;
    bool shouldRetryTransfer() const;
};

struct FormFile {
    std::string name;
    std::filesystem::path path;
    std::optional<std::string> remoteName;
    std::optional<std::string> mimeType;
};

using Parameters = std::map<std::string, std::string>;
using Headers = std::map<std::string, std::string>;
using ReceiveCallback = https::ReceiveCallback;

// The content agent's one road to the content service. Paths and query components are percent-encoded
// by the transport; every operation runs synchronously and retries once by its rule.
struct CDSConnection {
    virtual ~CDSConnection() = default;
    virtual CDSResponse Get(std::string_view path, const Parameters& query, const Headers& headers) = 0;
    // Called again from the first byte when the transfer is repeated: onRestart lets the caller drop
    // what the failed attempt delivered.
    virtual CDSResponse getFile(std::string_view url, const Headers& headers, ReceiveCallback onReceivedData,
                                ReceiveCallback onReceivedHeader, std::function<void()> onRestart = {}) = 0;
    virtual CDSResponse Post(std::string_view path, const Parameters& query, const Headers& headers,
                             std::string_view body) = 0;
    virtual CDSResponse Patch(std::string_view path, const Parameters& query, const Headers& headers,
                              std::string_view body) = 0;
    virtual CDSResponse Put(std::string_view path, const Parameters& query, const Headers& headers,
                            std::string_view body) = 0;
    virtual CDSResponse postForm(std::string_view path, const Parameters& query, const Headers& headers,
                                 const Parameters& formParameters, const std::vector<FormFile>& files) = 0;
    virtual CDSResponse Delete(std::string_view path, const Parameters& query, const Headers& headers) = 0;
};

}  // namespace kestrane::cdsa::domain::connection
