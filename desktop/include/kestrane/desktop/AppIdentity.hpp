#pragma once

#include <string_view>

// The desktop program's fixed names and versions, kept in one place.
namespace kestrane::desktop {

inline constexpr std::string_view kApplicationName = "KestraneV3";
inline constexpr std::string_view kApplicationVersion = "0.4.96";
inline constexpr std::string_view kOrganizationName = "Kestrane";
inline constexpr std::string_view kOrganizationDomain = "net";
inline constexpr std::string_view kFrontendVersion = "6.89.2";
inline constexpr std::string_view kChromiumVersion = "108.0.5359.181";
inline constexpr std::string_view kLoggerName = "kestrane-desktop";
inline constexpr std::string_view kCrashReportEnvironment = "production";
// A deep link handed over by a second start begins with this (letter case significant).
inline constexpr std::string_view kDeepLinkPrefix = "kestrane";

}  // namespace kestrane::desktop
