#pragma once

#include "kestrane/services/rest/RestRequest.hpp"

#include <string_view>

namespace kestrane::rest {

// The response for a text: an empty object for an empty text, else the parsed JSON; a text that does not
// parse becomes a JSON string and is reported (breadcrumb and exception event, redacted).
RestResponse buildResponse(std::string_view text, bool isSuccess, std::int32_t statusCode, std::int32_t curlCode);

// {"body", "isSuccess", "statusCode", "curlCode"} written with the indentation, secrets redacted and a long
// body cut to an excerpt: the form in which services log a response.
std::string restResponseToJson(const RestResponse& response, int indent);
// {"body", "isSuccess", "statusCode"}: the status record services hand to the front end.
nlohmann::json restResponseStatusToJson(const RestResponse& response);

}  // namespace kestrane::rest
