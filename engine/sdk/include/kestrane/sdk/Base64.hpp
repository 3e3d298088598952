#pragma once

#include <string>
#include <string_view>

namespace kestrane::sdk {

// Standard base64 with "=" padding; any other text (wrong length, a character outside the alphabet)
// decodes to an empty text, as does an empty text.
std::string decodeBase64(std::string_view text);

}  // namespace kestrane::sdk
