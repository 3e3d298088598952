#pragma once

#include "kestrane/services/rest/IRestClient.hpp"
#include "kestrane/services/webrequests/IWebRequests.hpp"

namespace kestrane {

// The blocking web requests of the analytics sender and the update check, made by the REST client on the
// calling thread, with its verification, pinning, time-outs and one retry of transient failures.
class RestWebRequests final : public IWebRequests {
public:
    explicit RestWebRequests(IRestClient& restClient) : restClient_(restClient) {}

    WebReply get(const WebRequest& request) override;
    WebReply post(const WebRequest& request) override;

private:
    IRestClient& restClient_;
};

}  // namespace kestrane
