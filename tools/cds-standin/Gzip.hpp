#pragma once

#include <string>
#include <string_view>

namespace kestrane::tools {

// The bytes in gzip form (RFC 1952), for answers that arrive compressed.
std::string gzipped(std::string_view bytes);

}  // namespace kestrane::tools
