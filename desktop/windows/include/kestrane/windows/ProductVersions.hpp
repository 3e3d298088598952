#pragma once

#include <string_view>

// The versions the program shows and logs, kept where the lowest of their readers can see them.
namespace kestrane::desktop {

inline constexpr std::string_view kApplicationVersion = "0.4.96";
inline constexpr std::string_view kFrontendVersion = "6.89.2";

}  // namespace kestrane::desktop
