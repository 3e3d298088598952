#pragma once

#include "kestrane/https/ReceiveCallback.hpp"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrane::https {

// libcurl refused an option: "Setting option <n> (<code>): <libcurl's text>".
class CurlException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server identity a request trusts: a CA bundle in PEM (empty: the platform's store) and a
// public-key pin in libcurl's "sha256//<base64>" form (empty: no pin). Verification is always on.
struct TlsTrust {
    std::string caPem;
    std::string pinnedPublicKey;
};

enum class Method { kGet, kPost, kPut, kPatch, kDelete, kMultipartPost };

// The response body gathered in memory, at most limit bytes (after decompression).
struct BodyCollector {
    std::size_t limit = 0;
    std::string text;
    bool overLimit = false;
};

// A port of this machine's loopback address, where a program of the user's own (a chat client's local
// interface) answers over plain HTTP.
struct LoopbackPort {
    std::uint16_t port;
};

// One libcurl easy handle with its header list and form, released together. Only https:// URLs are
// requested, but for a loopback port's. Runs on the calling thread; nothing outlives the object.
class CurlRequest {
public:
    CurlRequest(Method method, const std::string& url);
    // http://127.0.0.1:<port><path>, never through a proxy: nothing secret may travel this way. Throws
    // std::invalid_argument for a path that does not begin with "/", which could name another host.
    CurlRequest(Method method, LoopbackPort port, const std::string& path);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    // Throws CurlException for a line with a control character other than the tab.
    void addHeader(const std::string& line);
    void setTimeouts(long connectMs, long totalMs);
    // Redirects are never followed; the limit only bounds what libcurl would count.
    void setMaxRedirects(long limit);
    void setTls(const TlsTrust& trust);
    void acceptGzip();
    void setUserAgent(const std::string& agent);
    // The caller keeps the body alive until perform returns.
    void setBody(std::string_view body);
    void addFormField(const std::string& name, const std::string& value);
    void addFormFile(const std::string& name, const std::string& path, const std::string& remoteName,
                     const std::string& contentType);
    // The body is kept in memory up to limit bytes; a longer one stops the transfer.
    void collectBody(std::size_t limit);
    // Also abandons the transfer (CURLE_OPERATION_TIMEDOUT) when fewer than kLowSpeedBytesPerSecond arrive
    // on average over kLowSpeedSeconds: one trickling server would otherwise hold a download slot for as long
    // as the whole transfer may last.
    void streamBody(ReceiveCallback* onData, ReceiveCallback* onHeader);
    static constexpr long kLowSpeedBytesPerSecond = 1024;
    static constexpr long kLowSpeedSeconds = 10;

    struct Result {
        CURLcode code;
        long status;
        std::string body;
        // The body passed the limit of collectBody (or of the declared length).
        bool bodyOverLimit = false;
    };
    Result perform();

private:
    CurlRequest(Method method, const std::string& url, const char* protocols);

    template <typename Value>
    void set(CURLoption option, Value value);

    CURL* handle_;
    curl_slist* headers_ = nullptr;
    curl_mime* form_ = nullptr;
    BodyCollector collected_;
};

}  // namespace kestrane::https
