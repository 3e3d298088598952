#pragma once

#include "kestrane/https/CurlRequest.hpp"
#include "kestrane/services/rest/IRestClient.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {

// A backend host whose server must present a chain to `trust.caPem` and the key `trust.pinnedPublicKey`.
// A host whose trust is set apart from the platform's store. Its name is a host ("127.0.0.1") or a host and
// port ("127.0.0.1:8443"); a URL takes the trust of its own host and port first, so two services on one host
// can each keep theirs, and of its host alone otherwise.
struct PinnedHost {
    std::string hostName;
    https::TlsTrust trust;
};

// The desktop's HTTPS client over libcurl: peer and host verification always on (the platform's store for
// hosts that are not pinned), https:// only, redirects never followed, bodies gzip-accepted and held to
// kMaxResponseBodyBytes, one immediate retry of transient failures (OnErrorRetryable), every answer turned
// into a RestResponse. Failures are reported to the crash reporter with their secrets redacted. Immutable
// after construction; any thread may call it.
class RestClient final : public IRestClient {
public:
    static constexpr std::int32_t kDefaultMaxRedirects = 0;
    static constexpr std::int64_t kDefaultRequestTimeoutMs = 10000;
    static constexpr std::int64_t kDefaultConnectTimeoutMs = 3000;
    static constexpr std::size_t kMaxResponseBodyBytes = 16U << 20;

    explicit RestClient(std::vector<PinnedHost> pinnedHosts = {});

    void get(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
             bool async) override;
    void put(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
             bool async) override;
    void post(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
              bool async) override;
    void patch(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
               bool async) override;
    void remove(const RestRequest& request, const RestCallback& onSuccess, const RestCallback& onError,
                bool async) override;

    // "tollvane Linux <version> x86_64".
    static const std::string& userAgent();
    // The host of a URL, empty when the URL does not parse.
    static std::string hostOf(const std::string& url);
    // The host of a URL with ":port" when the URL names a port: the closest name a pinned host can have.
    static std::string hostAndPortOf(const std::string& url);

private:
    using PinnedHosts = std::shared_ptr<const std::vector<PinnedHost>>;

    void operation(https::Method method, const RestRequest& request, const RestCallback& onSuccess,
                   const RestCallback& onError, bool async) const;
    // Queued attempts hold the hosts themselves, so they never depend on the client outliving them.
    static void attempt(const PinnedHosts& hosts, https::Method method, const RestRequest& request,
                        const RestCallback& onSuccess, const RestCallback& onError, bool async);
    static void perform(const std::vector<PinnedHost>& hosts, https::Method method, const RestRequest& request,
                        const RestCallback& onSuccess, const RestCallback& onError);
    static const https::TlsTrust& trustFor(const std::vector<PinnedHost>& hosts, const std::string& url);

    PinnedHosts pinnedHosts_;
};

}  // namespace kestrane
