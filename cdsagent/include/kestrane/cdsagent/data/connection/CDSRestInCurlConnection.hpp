#pragma once

#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/https/CurlRequest.hpp"
#include "kestrane/cdsagent/domain/connection/CDSConnection.hpp"

#include <string>

namespace kestrane::cdsa::data::connection {

using domain::connection::CDSResponse;
using domain::connection::FormFile;
using domain::connection::Headers;
using domain::connection::Parameters;
using domain::connection::ReceiveCallback;
using https::CurlRequest;
using https::Method;
using https::TlsTrust;

// "<host><escaped path>" and, with a query, "/?k=v&" per parameter in key order, every key and value
// percent-encoded. Each '/'-separated path segment is encoded on its own.
std::string buildUrl(std::string_view host, std::string_view path, const Parameters& query);
// RFC 3986 percent-encoding of everything but unreserved characters.
std::string escapeUrlComponent(std::string_view text);
// "image/png", "image/webp" by exact extension, else "application/octet-stream".
std::string contentTypeForFile(const std::filesystem::path& path);
// The most bytes of a response body (a manifest, a list) kept in memory, counted after decompression.
inline constexpr std::size_t kMaxResponseBodyBytes = 16U << 20;
// The value logged in place of an authorization header's.
inline constexpr std::string_view kMaskedSecret = "********";

// The HTTPS transport over libcurl: a new handle per attempt, peer and host verification always on,
// the given trust (CA, pin) for requests to the service host. A URL that is not https:// is refused
// without a connection; response bodies are held to kMaxResponseBodyBytes.
class CDSRestInCurlConnection : public domain::connection::CDSConnection {
public:
    // The host comes from AgentConfig::cdsHost (throws when the environment has none).
    CDSRestInCurlConnection(const AgentConfig& config, TlsTrust serviceTrust);
    CDSRestInCurlConnection(std::string host, const AgentConfig& config, TlsTrust serviceTrust);

    CDSResponse Get(std::string_view path, const Parameters& query, const Headers& headers) override;
    CDSResponse getFile(std::string_view url, const Headers& headers, ReceiveCallback onReceivedData,
                        ReceiveCallback onReceivedHeader, std::function<void()> onRestart = {}) override;
    CDSResponse Post(std::string_view path, const Parameters& query, const Headers& headers,
                     std::string_view body) override;
    CDSResponse Patch(std::string_view path, const Parameters& query, const Headers& headers,
                      std::string_view body) override;
    CDSResponse Put(std::string_view path, const Parameters& query, const Headers& headers,
                    std::string_view body) override;
    CDSResponse postForm(std::string_view path, const Parameters& query, const Headers& headers,
                         const Parameters& formParameters, const std::vector<FormFile>& files) override;
    CDSResponse Delete(std::string_view path, const Parameters& query, const Headers& headers) override;

private:
    enum class Mode { kRequest, kTransfer };
    struct Operation {
        Method method;
        Mode mode;
        std::string_view retryText;
        std::string_view tag;
    };
    using Customise = std::function<void(CurlRequest&)>;

    CDSResponse run(const Operation& operation, const std::string& url, const Headers& headers,
                    const Customise& customise, const std::function<void()>& onRestart = {});
    static CDSResponse refusedUnencrypted(const Operation& operation, const std::string& url);
    CDSResponse attempt(const Operation& operation, const std::string& url, const Headers& headers,
                        const Customise& customise);

    std::string host_;
    AgentConfig config_;
    TlsTrust serviceTrust_;
};

}  // namespace kestrane::cdsa::data::connection
