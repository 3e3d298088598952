#include "kestrane/cdsagent/data/connection/CDSRestInCurlConnection.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace kestrane::cdsa::data::connection {

namespace {

constexpr std::string_view kUserAgent = "cds_agent Linux 0.7.37 x86_64";
constexpr std::string_view kJsonContentType = "Content-Type: application/json; charset=utf-8";
constexpr std::string_view kAcceptJson = "Accept: Application/json";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Sends the body as JSON text and collects the answer; a POST also asks for JSON back.
std::function<void(CurlRequest&)> sendingJson(std::string_view body, bool acceptJson) {
    return [body, acceptJson](CurlRequest& request) {
        request.addHeader(std::string(kJsonContentType));
        if (acceptJson)
            request.addHeader(std::string(kAcceptJson));
        request.setBody(body);
        request.collectBody(kMaxResponseBodyBytes);
    };
}

}  // namespace

std::string escapeUrlComponent(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            escaped += c;
        } else {
            escaped += fmt::format("%{:02X}", byte);
        }
    }
    return escaped;
}

std::string buildUrl(std::string_view host, std::string_view path, const Parameters& query) {
    std::string url(host);
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        url += escapeUrlComponent(path.substr(start, end - start));
        if (slash == std::string_view::npos) {
            break;
        }
        url += '/';
        start = slash + 1;
    }
    if (!query.empty()) {
        url += "/?";
        for (const auto& [key, value] : query) {
            url += fmt::format("{}={}&", escapeUrlComponent(key), escapeUrlComponent(value));
        }
    }
    return url;
}

std::string contentTypeForFile(const std::filesystem::path& path) {
    const std::string extension = path.filename().extension().string();
    if (extension == ".png") {
        return "image/png";
    }
    if (extension == ".webp") {
        return "image/webp";
    }
    return "application/octet-stream";
}

CDSRestInCurlConnection::CDSRestInCurlConnection(const AgentConfig& config, TlsTrust serviceTrust)
    : CDSRestInCurlConnection(config.cdsHost(), config, std::move(serviceTrust)) {}

CDSRestInCurlConnection::CDSRestInCurlConnection(std::string host, const AgentConfig& config, TlsTrust serviceTrust)
    : host_(std::move(host)), config_(config), serviceTrust_(std::move(serviceTrust)) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    spdlog::debug("Host is used: {}", host_);
}

CDSResponse CDSRestInCurlConnection::run(const Operation& operation, const std::string& url, const Headers& headers,
                                         const Customise& customise, const std::function<void()>& onRestart) {
    if (!url.starts_with("https://")) {
        return refusedUnencrypted(operation, url);
    }
    CDSResponse first = attempt(operation, url, headers, customise);
    // A body that its receiver (or its limit) stopped would be stopped again.
    const bool stoppedByReceiver = first.curlCode == CURLE_WRITE_ERROR || first.curlCode == CURLE_FILESIZE_EXCEEDED;
    const bool retry = !stoppedByReceiver &&
                       (operation.mode == Mode::kRequest ? first.shouldRetryRequest() : first.shouldRetryTransfer());
    if (!retry) {
        return first;
    }
    addCrashBreadcrumb(fmt::format(fmt::runtime(operation.retryText), url));
    if (onRestart) {
        onRestart();
    }
    return attempt(operation, url, headers, customise);
}

CDSResponse CDSRestInCurlConnection::attempt(const Operation& operation, const std::string& url, const Headers& headers,
                                             const Customise& customise) {
    spdlog::debug("{} URI [{}]", operation.tag, url);
    CurlRequest request(operation.method, url);
    for (const auto& [name, value] : headers) {
        spdlog::debug("{} header: name[{}] value[{}]", operation.tag, name,
                      name == "authorization" ? kMaskedSecret : value);
        request.addHeader(fmt::format("{}: {}", name, value));
    }
    const bool transfer = operation.mode == Mode::kTransfer;
    request.setTimeouts(config_.cdsConnectionTimeoutMillisecs(),
                        transfer ? config_.downloadAssetTimeoutMillisecs() : config_.cdsRequestTimeoutMillisecs());
    // Only requests to the service itself are held to its own CA and pin; other hosts (asset
    // mirrors) are verified against the platform's store.
    request.setTls(url.starts_with(host_) ? serviceTrust_ : TlsTrust{});
    if (!transfer) {
        request.acceptGzip();
    }
    request.setUserAgent(std::string(kUserAgent));
    customise(request);

    CDSResponse response;
    const auto start = std::chrono::steady_clock::now();
    const CurlRequest::Result result = request.perform();
    response.curlCode = static_cast<std::int32_t>(result.code);
    response.message = curl_easy_strerror(result.code);
    if (result.code == CURLE_OK) {
        response.statusCode = static_cast<std::int32_t>(result.status);
        response.body = std::move(result.body);
    } else if (result.bodyOverLimit) {
        response.curlCode = CURLE_FILESIZE_EXCEEDED;
        response.message =
            fmt::format("The response body of {} is larger than the limit of {} bytes", url, kMaxResponseBodyBytes);
    } else {
        response.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        response.message = fmt::format("{} REST request {} took {} ms", response.message, url, response.durationMs);
    }
    return response;
}

CDSResponse CDSRestInCurlConnection::refusedUnencrypted(const Operation& operation, const std::string& url) {
    CDSResponse response;
    response.curlCode = CURLE_UNSUPPORTED_PROTOCOL;
    response.message = fmt::format("Only https:// URLs are requested, refused [{}]", url);
    spdlog::error("{} {}", operation.tag, response.message);
    return response;
}

CDSResponse CDSRestInCurlConnection::Get(std::string_view path, const Parameters& query, const Headers& headers) {
    static constexpr Operation kGet{Method::kGet, Mode::kRequest, "Retry GET request '{}'",
                                    "CDSRestInCurlConnection [Get]"};
    return run(kGet, buildUrl(host_, path, query), headers,
               [](CurlRequest& request) { request.collectBody(kMaxResponseBodyBytes); });
}

CDSResponse CDSRestInCurlConnection::getFile(std::string_view url, const Headers& headers,
                                             ReceiveCallback onReceivedData, ReceiveCallback onReceivedHeader,
                                             std::function<void()> onRestart) {
    static constexpr Operation kGetFile{Method::kGet, Mode::kTransfer, "Retry GET file request '{}'",
                                        "CDSRestInCurlConnection [getFile]"};
    if (!onReceivedData) {
        spdlog::debug("{} URI [{}]", kGetFile.tag, url);
        throw std::runtime_error("CDSRestInCurlConnection::getFile() - onReceivedData is not set");
    }
    const Customise stream = [&](CurlRequest& request) {
        spdlog::debug(
            "RESTAssetDatasource::getAsset() setting the timeouts: [CDS connection: {}ms], [download asset: {}ms]",
            config_.cdsConnectionTimeoutMillisecs(), config_.downloadAssetTimeoutMillisecs());
        request.streamBody(&onReceivedData, &onReceivedHeader);
    };
    return run(kGetFile, std::string(url), headers, stream, onRestart);
}

CDSResponse CDSRestInCurlConnection::Post(std::string_view path, const Parameters& query, const Headers& headers,
                                          std::string_view body) {
    static constexpr Operation kPost{Method::kPost, Mode::kRequest, "Retry POST request '{}'",
                                     "CDSRestInCurlConnection [Post]"};
    return run(kPost, buildUrl(host_, path, query), headers, sendingJson(body, true));
}

CDSResponse CDSRestInCurlConnection::Patch(std::string_view path, const Parameters& query, const Headers& headers,
                                           std::string_view body) {
    static constexpr Operation kPatch{Method::kPatch, Mode::kRequest, "Retry PATCH request '{}'",
                                      "CDSRestInCurlConnection [Patch]"};
    return run(kPatch, buildUrl(host_, path, query), headers, sendingJson(body, false));
}

CDSResponse CDSRestInCurlConnection::Put(std::string_view path, const Parameters& query, const Headers& headers,
                                         std::string_view body) {
    static constexpr Operation kPut{Method::kPut, Mode::kRequest, "Retry PUT request '{}'",
                                    "CDSRestInCurlConnection [Put]"};
    return run(kPut, buildUrl(host_, path, query), headers, [body](CurlRequest& request) {
        request.setBody(body);
        request.collectBody(kMaxResponseBodyBytes);
    });
}

CDSResponse CDSRestInCurlConnection::postForm(std::string_view path, const Parameters& query, const Headers& headers,
                                              const Parameters& formParameters, const std::vector<FormFile>& files) {
    static constexpr Operation kPostForm{Method::kMultipartPost, Mode::kTransfer, "Retry POST file request '{}'",
                                         "CDSRestInCurlConnection [postForm]"};
    return run(kPostForm, buildUrl(host_, path, query), headers, [&](CurlRequest& request) {
        request.addHeader(std::string(kAcceptJson));
        for (const auto& [key, value] : formParameters) {
            spdlog::debug("{} form param: {}={}", kPostForm.tag, key, value);
            request.addFormField(key, value);
        }
        for (const FormFile& file : files) {
            if (file.path.empty()) {
                continue;
            }
            const std::string remoteName = file.remoteName.value_or("");
            const std::string pathText = file.path.generic_string();
            spdlog::debug("{} form file: {}={} remoteName: {}", kPostForm.tag, file.name, pathText, remoteName);
            request.addFormFile(file.name.empty() ? "file" : file.name, pathText, remoteName,
                                file.mimeType.value_or(contentTypeForFile(file.path)));
        }
        request.collectBody(kMaxResponseBodyBytes);
    });
}

CDSResponse CDSRestInCurlConnection::Delete(std::string_view path, const Parameters& query, const Headers& headers) {
    static constexpr Operation kDelete{Method::kDelete, Mode::kRequest, "Retry DELETE request '{}'",
                                       "CDSRestInCurlConnection [Delete]"};
    return run(kDelete, buildUrl(host_, path, query), headers, [](CurlRequest& request) {
        request.addHeader(std::string(kAcceptJson));
        request.collectBody(kMaxResponseBodyBytes);
    });
}

}  // namespace kestrane::cdsa::data::connection
