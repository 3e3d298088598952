#include "kestrane/services/rest/RestClient.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/services/rest/OnErrorRetryable.hpp"
#include "kestrane/services/rest/QueryString.hpp"
#include "kestrane/services/rest/Redaction.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"
#include "kestrane/services/rest/RestWorker.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kestrane {

namespace {

using agents::bus::CrashReporter;

constexpr std::string_view kApplicationVersion = "0.4.96";
constexpr std::string_view kParseError = R"({"error":"Response parse error"})";

std::string base64(std::string_view bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

std::optional<std::string> authorizationValue(const RestRequest& request) {
    if (!request.authorization.empty()) {
        return request.authorization;
    }
    if (!request.username.empty()) {
        return "Basic " + base64(request.username + ":" + request.password);
    }
    return std::nullopt;
}

long milliseconds(std::optional<std::int64_t> requested, std::int64_t fallback) {
    return static_cast<long>(static_cast<std::int32_t>(requested.value_or(fallback)));
}

bool isJsonOrEmpty(const std::string& text) {
    return text.empty() || nlohmann::json::accept(text);
}

nlohmann::json errorObject(CURLcode code, std::string_view body) {
    return {{"error", curl_easy_strerror(code)}, {"description", body}};
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The body goes to the file as it arrives; whatever arrived stays there, an error page included.
void download(https::CurlRequest& transfer, const std::filesystem::path& target, const RestCallback& onSuccess,
              const RestCallback& onError) {
    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder) && !std::filesystem::create_directories(folder)) {
        onError(rest::buildResponse(fmt::format("Local path creation error: {}", folder.string()), false, 500, 0));
        return;
    }
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    https::ReceiveCallback write = [&file](const char* bytes, std::size_t size, std::size_t count) {
        file.write(bytes, static_cast<std::streamsize>(size * count));
        return file ? size * count : 0;
    };
    transfer.streamBody(&write, nullptr);
    const https::CurlRequest::Result result = transfer.perform();
    file.close();
    const auto status = static_cast<std::int32_t>(result.code == CURLE_OK ? result.status : 0);
    if (result.code == CURLE_OK && status >= 200 && status <= 299) {
        onSuccess(rest::buildResponse("", true, status, 0));
    } else {
        onError(rest::buildResponse(compact(errorObject(result.code, "")), false, status, result.code));
    }
}

}  // namespace

RestClient::RestClient(std::vector<PinnedHost> pinnedHosts)
    : pinnedHosts_(std::make_shared<const std::vector<PinnedHost>>(std::move(pinnedHosts))) {}

const std::string& RestClient::userAgent() {
    // Never destroyed: the asynchronous requests' worker is a static too and may still be sending at exit,
    // after a static made later than it would be gone.
    static const std::string& agent =
        *new std::string(fmt::format("tollvane {} {} {}", "Linux", kApplicationVersion, "x86_64"));
    return agent;
}

void RestClient::get(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                     bool async) {
    operation(https::Method::kGet, request, onSuccess, onError, async);
}
void RestClient::put(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                     bool async) {
    operation(https::Method::kPut, request, onSuccess, onError, async);
}
void RestClient::post(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                      bool async) {
    operation(https::Method::kPost, request, onSuccess, onError, async);
}
void RestClient::patch(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                       bool async) {
    operation(https::Method::kPatch, request, onSuccess, onError, async);
}
void RestClient::remove(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                        bool async) {
    operation(https::Method::kDelete, request, onSuccess, onError, async);
}

void RestClient::operation(https::Method method, const RestRequest& request, const RestCallback& onSuccess,
                           const RestCallback& onError, bool async) const {
    // The retry runs on the thread that saw the first failure, with the caller's own error callback, so a
    // second failure is never retried.
    auto retry = [hosts = pinnedHosts_, method, request, onSuccess, onError] {
        perform(*hosts, method, request, onSuccess, onError);
    };
    const RestCallback firstError = OnErrorRetryable{std::move(retry), onError};
    attempt(pinnedHosts_, method, request, onSuccess, firstError, async);
}

void RestClient::attempt(const PinnedHosts& hosts, https::Method method, const RestRequest& request,
                         const RestCallback& onSuccess, const RestCallback& onError, bool async) {
    if (!async) {
        perform(*hosts, method, request, onSuccess, onError);
        return;
    }
    rest::runOnRestWorker([hosts, method, request, onSuccess, onError] {
        perform(*hosts, method, request, onSuccess, onError);
    });
}

namespace {

// One part of a URL as libcurl parses it; empty when the URL does not parse or has no such part.
std::string urlPart(const std::string& url, CURLUPart part) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* value = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK) {
        return {};
    }
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::string RestClient::hostOf(const std::string& url) { return urlPart(url, CURLUPART_HOST); }

std::string RestClient::hostAndPortOf(const std::string& url) {
    const std::string host = hostOf(url);
    const std::string port = urlPart(url, CURLUPART_PORT);
    return host.empty() || port.empty() ? host : host + ":" + port;
}

const https::TlsTrust& RestClient::trustFor(const std::vector<PinnedHost>& hosts, const std::string& url) {
    static const https::TlsTrust kPlatformStore{};
    for (const std::string& name : {hostAndPortOf(url), hostOf(url)}) {
        for (const PinnedHost& pinned : hosts) {
            if (!name.empty() && name == pinned.hostName) {
                return pinned.trust;
            }
        }
    }
    return kPlatformStore;
}

void RestClient::perform(const std::vector<PinnedHost>& hosts, https::Method method, const RestRequest& request,
                         const RestCallback& onSuccess, const RestCallback& onError) {
    const std::string url = rest::withQuery(request.url, request.queryParams);
    https::CurlRequest transfer(method, url);

    std::map<std::string, std::string> headers = request.headers;
    if (const std::optional<std::string> authorization = authorizationValue(request)) {
        headers.try_emplace("Authorization", *authorization);
    }
    for (const auto& [name, value] : headers) {
        transfer.addHeader(name + ": " + value);
    }
    transfer.setTls(trustFor(hosts, request.url));
    transfer.setMaxRedirects(request.maxRedirects.value_or(kDefaultMaxRedirects));
    transfer.setTimeouts(milliseconds(request.connectTimeoutMs, kDefaultConnectTimeoutMs),
                         milliseconds(request.requestTimeoutMs, kDefaultRequestTimeoutMs));
    transfer.setUserAgent(userAgent());
    transfer.acceptGzip();
    if (method != https::Method::kGet) {
        transfer.setBody(request.body);
    }
    if (method == https::Method::kGet && request.downloadPath) {
        download(transfer, *request.downloadPath, onSuccess, onError);
        return;
    }
    transfer.collectBody(kMaxResponseBodyBytes);

    https::CurlRequest::Result result = transfer.perform();
    if (result.bodyOverLimit) {
        result.body.clear();
    }
    const auto status = static_cast<std::int32_t>(result.code == CURLE_OK ? result.status : 0);
    const auto code = static_cast<std::int32_t>(result.code);
    const bool ok = result.code == CURLE_OK && status >= 200 && status <= 299;
    if (ok && isJsonOrEmpty(result.body)) {
        onSuccess(rest::buildResponse(result.body, true, status, code));
        return;
    }
    if (ok) {
        onError(rest::buildResponse(kParseError, false, status, 0));
        return;
    }
    const std::string errorText = compact(errorObject(result.code, result.body));
    onError(rest::buildResponse(errorText, false, status, code));
    // The report shows the start of the answer, which may be megabytes long.
    CrashReporter::captureException(
        fmt::format("RestClient: HTTP error code '{}' at '{}'", status, rest::redactedText(url)),
        kestrane::json::logExcerpt(
            rest::redactedText(isJsonOrEmpty(result.body) && !result.body.empty() ? result.body : errorText)));
}

}  // namespace kestrane
