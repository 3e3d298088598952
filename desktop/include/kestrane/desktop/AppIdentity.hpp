#pragma once

#include "kestrane/windows/ProductVersions.hpp"

#include <string_view>

// The desktop program's fixed names and versions, kept in one place (the two versions the windows show
// live with them, in ProductVersions.hpp).
namespace kestrane::desktop {

inline constexpr std::string_view kApplicationName = "KestraneV3";
// What the user sees the program called: window and message-box titles (the application name above names folders).
inline constexpr std::string_view kDisplayName = "Kestrane";
inline constexpr std::string_view kOrganizationName = "Kestrane";
inline constexpr std::string_view kOrganizationDomain = "net";
inline constexpr std::string_view kChromiumVersion = "108.0.5359.181";
inline constexpr std::string_view kLoggerName = "kestrane-desktop";
inline constexpr std::string_view kCrashReportEnvironment = "production";
// A deep link handed over by a second start begins with this (letter case significant).
inline constexpr std::string_view kDeepLinkPrefix = "kestrane";

}  // namespace kestrane::desktop
