/*
 * Wraps one libcurl easy handle for a single blocking request. The constructors fix the allowed
 * protocol and the method, the setters pass their options to libcurl at once through set, which
 * throws on failure, and perform adds the header list and form before it runs the transfer. Body
 * bytes reach either appendToText, which fills collected_, or forwardToCallback, which passes them
 * to the caller's function; whichever of collectBody and streamBody is called last decides.
 */
#include "kestrane/https/CurlRequest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kestrane::https {

namespace {

// Returning less than it was given stops the transfer at the collector's limit.
std::size_t appendToText(char* bytes, std::size_t size, std::size_t count, void* collector) {
    auto* body = static_cast<BodyCollector*>(collector);
    const std::size_t length = size * count;
    // The text never grows past the limit, so the subtraction cannot wrap, whereas adding the
    // sizes could. With a limit of 10 and 8 bytes held, 2 more fit; 3 set overLimit and none of
    // them is kept.
    if (length > body->limit - body->text.size()) {
        body->overLimit = true;
        return 0;
    }
    body->text.append(bytes, length);
    return length;
}

std::size_t forwardToCallback(char* bytes, std::size_t size, std::size_t count, void* callback) {
    auto* receiver = static_cast<ReceiveCallback*>(callback);
    // Taking 0 bytes makes libcurl abort, so a response body without a receiver fails the transfer
    // instead of vanishing.
    if (receiver == nullptr || !*receiver) {
        return 0;
    }
    return (*receiver)(bytes, size, count);
}

}  // namespace

// Tokens and content travel encrypted or not at all, redirects included.
CurlRequest::CurlRequest(Method method, const std::string& url) : CurlRequest(method, url, "https") {}

CurlRequest::CurlRequest(Method method, LoopbackPort port, const std::string& path)
    : CurlRequest(method,
                  path.starts_with('/')
                      ? fmt::format("http://127.0.0.1:{}{}", port.port, path)
                      : throw std::invalid_argument("A loopback request's path must begin with \"/\": " + path),
                  "http") {
    // A proxy named by the environment would carry the request off this machine.
    set(CURLOPT_PROXY, "");
}

CurlRequest::CurlRequest(Method method, const std::string& url, const char* protocols) : handle_(curl_easy_init()) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // The verbs set by CURLOPT_CUSTOMREQUEST change only the word sent; such a request has a body
    // only if setBody is called. The multipart case is the only one that creates form_.
    switch (method) {
        case Method::kGet: set(CURLOPT_HTTPGET, 1L); break;
        case Method::kPost: set(CURLOPT_POST, 1L); break;
        case Method::kPut: set(CURLOPT_CUSTOMREQUEST, "PUT"); break;
        case Method::kPatch: set(CURLOPT_CUSTOMREQUEST, "PATCH"); break;
        case Method::kDelete: set(CURLOPT_CUSTOMREQUEST, "DELETE"); break;
        case Method::kMultipartPost: form_ = curl_mime_init(handle_); break;
    }
}

CurlRequest::~CurlRequest() {
    // The handle goes first because it may still refer to the form and the header list. Both of
    // those may be null, which their free functions accept.
    curl_easy_cleanup(handle_);
    curl_mime_free(form_);
    curl_slist_free_all(headers_);
}

// curl_easy_setopt is variadic and converts nothing, so callers must pass exactly the type the
// option expects; hence the 1L literals and the curl_off_t casts.
template <typename Value>
void CurlRequest::set(CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(handle_, option, value);
    if (code != CURLE_OK) {
        throw CurlException(fmt::format("Setting option {} ({}): {}", static_cast<int>(option), static_cast<int>(code),
                                        curl_easy_strerror(code)));
    }
}

void CurlRequest::addHeader(const std::string& line) {
    // A line break in a value would end the header and start another one of the sender's choosing.
    if (std::ranges::any_of(line, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; })) {
        throw CurlException("A request header holds a control character; the request is not sent");
    }
    // The line is copied. On failure the old list stays valid and in headers_, so the destructor
    // still frees it.
    curl_slist* extended = curl_slist_append(headers_, line.c_str());
    if (extended == nullptr) {
        throw std::bad_alloc();
    }
    headers_ = extended;
}

void CurlRequest::setTimeouts(long connectMs, long totalMs) {
    // A negative value leaves libcurl's default in place; a total of 0 means no limit at all.
    if (connectMs >= 0) {
        set(CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    }
    if (totalMs >= 0) {
        set(CURLOPT_TIMEOUT_MS, totalMs);
    }
}

void CurlRequest::setMaxRedirects(long limit) { set(CURLOPT_MAXREDIRS, limit); }

void CurlRequest::setTls(const TlsTrust& trust) {
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.caPem.empty()) {
        // libcurl copies the blob, so trust need not outlive this call.
        curl_blob blob{const_cast<char*>(trust.caPem.data()), trust.caPem.size(), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    // The pin is checked on top of the certificate chain and host name, not in their place.
    if (!trust.pinnedPublicKey.empty()) {
        set(CURLOPT_PINNEDPUBLICKEY, trust.pinnedPublicKey.c_str());
    }
}

void CurlRequest::acceptGzip() { set(CURLOPT_ACCEPT_ENCODING, "gzip"); }

void CurlRequest::setUserAgent(const std::string& agent) { set(CURLOPT_USERAGENT, agent.c_str()); }

// libcurl keeps only the pointer. The explicit size allows zero bytes and a view without a
// terminator. Setting the fields also makes libcurl send a POST unless a custom verb is set, so
// this would turn a kGet into a POST.
void CurlRequest::setBody(std::string_view body) {
    set(CURLOPT_POSTFIELDS, body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

// Needs a kMultipartPost request, since form_ is null for the other methods. The value is copied,
// up to its first zero byte.
void CurlRequest::addFormField(const std::string& name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form_);
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
}

void CurlRequest::addFormFile(const std::string& name, const std::string& path, const std::string& remoteName,
                              const std::string& contentType) {
    curl_mimepart* part = curl_mime_addpart(form_);
    curl_mime_name(part, name.c_str());
    // Only names the file; its content is read during perform, so it must still be there then. The
    // part is sent under the file's base name unless remoteName replaces it.
    if (const CURLcode code = curl_mime_filedata(part, path.c_str()); code != CURLE_OK) {
        throw CurlException(fmt::format("Cannot attach the file {}: {}", path, curl_easy_strerror(code)));
    }
    if (!remoteName.empty()) {
        curl_mime_filename(part, remoteName.c_str());
    }
    if (!contentType.empty()) {
        curl_mime_type(part, contentType.c_str());
    }
}

void CurlRequest::collectBody(std::size_t limit) {
    // A limit of 0 turns libcurl's own length check off, but appendToText still refuses the first
    // byte.
    collected_.limit = limit;
    // A declared length above the limit is refused before the body comes.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    set(CURLOPT_WRITEFUNCTION, &appendToText);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&collected_));
}

// Only the pointers are stored, so both callbacks must live until perform returns.
void CurlRequest::streamBody(ReceiveCallback* onData,
                             ReceiveCallback* onHeader) {
    set(CURLOPT_WRITEFUNCTION, &forwardToCallback);
    set(CURLOPT_WRITEDATA, static_cast<void*>(onData));
    set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    if (onHeader != nullptr && *onHeader) {
        set(CURLOPT_HEADERFUNCTION, &forwardToCallback);
        set(CURLOPT_HEADERDATA, static_cast<void*>(onHeader));
    }
}

CurlRequest::Result CurlRequest::perform() {
    if (headers_ != nullptr) {
        set(CURLOPT_HTTPHEADER, headers_);
    }
    if (form_ != nullptr) {
        set(CURLOPT_MIMEPOST, form_);
    }
    const CURLcode code = curl_easy_perform(handle_);
    // Stays -1 after any failure, even if the server had sent a status, for example when a 200
    // response runs over the body limit.
    long status = -1;
    if (code == CURLE_OK) {
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    }
    // A body can be too long in two ways: the collector ran full, or libcurl itself found the
    // length above the maximum. The text is moved out and may be partial if the transfer failed.
    return {code, status, std::move(collected_.text), collected_.overLimit || code == CURLE_FILESIZE_EXCEEDED};
}

}  // namespace kestrane::https
