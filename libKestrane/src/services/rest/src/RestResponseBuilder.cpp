#include "kestrane/services/rest/RestResponseBuilder.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/json/BoundedJson.hpp"
#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/services/rest/Redaction.hpp"

#include <fmt/format.h>

namespace kestrane::rest {

using agents::bus::CrashReporter;

RestResponse buildResponse(std::string_view text, bool isSuccess, std::int32_t statusCode, std::int32_t curlCode) {
    RestResponse response{nlohmann::json::object(), isSuccess, statusCode, curlCode};
    if (text.empty()) {
        return response;
    }
    std::string failure = "not JSON";
    try {
        response.body = kestrane::json::parseBounded(text, {.allowExceptions = false});
    } catch (const kestrane::json::NestingTooDeep& error) {
        response.body = nlohmann::json(nlohmann::json::value_t::discarded);
        failure = error.what();
    }
    if (response.body.is_discarded()) {
        response.body = std::string(text);
        CrashReporter::addBreadcrumb(fmt::format("Response statusCode: {}", statusCode));
        CrashReporter::captureException(
            "Invalid JSON in HTTP response body",
            fmt::format("buildResponse() exception while parsing JSON server response: {}\n{}", failure,
                        kestrane::json::logExcerpt(redactedText(text))));
    }
    return response;
}

std::string restResponseToJson(const RestResponse& response, int indent) {
    // An answer may be megabytes long: its record shows the start of it.
    nlohmann::json body = redacted(response.body);
    if (const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text.size() > kestrane::json::kLogExcerptBytes)
        body = kestrane::json::logExcerpt(text);
    const nlohmann::json record{{"body", body},
                                {"isSuccess", response.isSuccess},
                                {"statusCode", response.statusCode},
                                {"curlCode", response.curlCode}};
    return record.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json restResponseStatusToJson(const RestResponse& response) {
    return {{"body", response.body}, {"isSuccess", response.isSuccess}, {"statusCode", response.statusCode}};
}

}  // namespace kestrane::rest
