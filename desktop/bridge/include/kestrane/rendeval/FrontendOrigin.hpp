#pragma once

#include <string_view>

namespace kestrane::rendeval {

// The Origin the embedded browser sends in the bridge's opening handshake for the front end it loads
// through the ks scheme; the only page origin the bridge accepts unless the program names more.
inline constexpr std::string_view kFrontendOrigin = "ks://";

}  // namespace kestrane::rendeval
