#pragma once

#include "kestrane/services/rest/RestRequest.hpp"

#include <functional>

namespace kestrane {

// The error callback of a first attempt: a transport failure, 408 or 5xx runs `retry` (whose own failure
// goes to the caller), anything else goes to the caller's `onError`.
struct OnErrorRetryable {
    std::function<void()> retry;
    RestCallback onError;

    static bool isRetryable(const RestResponse& response) {
        return response.curlCode != 0 || response.statusCode == 408 || response.statusCode >= 500;
    }

    void operator()(const RestResponse& response) const {
        if (isRetryable(response)) {
            retry();
        } else {
            onError(response);
        }
    }
};

}  // namespace kestrane
