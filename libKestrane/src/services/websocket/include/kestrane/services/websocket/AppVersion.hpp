#pragma once

namespace kestrane::ws {

// The application version that controllers and the account pages are told.
inline constexpr const char* kAppVersion = "0.4.96";

}  // namespace kestrane::ws
