#include "kestrane/cdsagent/domain/connection/CDSConnection.hpp"

#include <curl/curl.h>

namespace kestrane::cdsa::domain::connection {

namespace {
constexpr std::int64_t kRetriedTimeoutLimitMs = 2000;
}

bool CDSResponse::shouldRetryRequest() const { return curlCode != 0 || statusCode == 408 || statusCode >= 500; }

bool CDSResponse::shouldRetryTransfer() const {
    if (curlCode == CURLE_OPERATION_TIMEDOUT) {
        return durationMs <= kRetriedTimeoutLimitMs;
    }
    return shouldRetryRequest();
}

}  // namespace kestrane::cdsa::domain::connection
