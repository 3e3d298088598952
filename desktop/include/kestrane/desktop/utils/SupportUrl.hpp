#pragma once

#include <string>
#include <string_view>

namespace kestrane::Utils {

// The support page's address with what support needs to know of this installation: system, machine id,
// architecture, version, the session's user and audio devices (Base64 of their compact JSON), then the
// redirect value. Values are written as they are, without percent-encoding. Throws the JSON library's error
// when the devices information holds text that is no UTF-8.
std::string buildSupportUrl(std::string_view redirect);

}  // namespace kestrane::Utils
