#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::core {

// Standard base64 (RFC 4648 alphabet, "=" padding, length a multiple of 4). Anything else, line breaks
// included, is not base64: the result is empty.
std::optional<std::string> decodeStrictBase64(std::string_view text);

}  // namespace kestrane::core
