#pragma once

#include <string>
#include <string_view>

namespace kestrane::rest {

// A value placed in a request path as exactly one segment, percent-encoded (RFC 3986 unreserved characters
// kept). Throws std::invalid_argument for an empty value, ".", "..", or one holding "/", "\\", "?" or "#",
// which could name another resource than the one meant.
std::string pathSegment(std::string_view value);

}  // namespace kestrane::rest
