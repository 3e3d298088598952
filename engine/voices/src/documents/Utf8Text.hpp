#pragma once

#include <string_view>

namespace kestrane::core::voice {

// True when text is well-formed UTF-8: no stray continuation bytes, truncated or overlong sequences,
// surrogates or code points above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace kestrane::core::voice
