#pragma once

#include <string_view>

namespace kestrane::rendeval {

// The Origin the embedded browser sends in the bridge's opening handshake for the front end it loads
// through the ks scheme (Qt 6.4's web engine, the scheme registered with path syntax and no flags: the
// scheme alone); the only page origin the bridge accepts unless the program names more.
inline constexpr std::string_view kFrontendOrigin = "ks:";

}  // namespace kestrane::rendeval
