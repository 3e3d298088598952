#pragma once

#include "kestrane/https/CurlRequest.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::https {

// The largest CA file read.
inline constexpr std::uintmax_t kMaxCaFileSize = 1U << 20;

// A service's trust from its two settings: a pin of the "sha256//<base64>" form, and an optional CA file (empty:
// the platform's store). Verification and pinning are never switched off: std::runtime_error naming the setting
// when the pin is missing or of another form, or when the CA file is no readable regular file of at most
// kMaxCaFileSize bytes.
TlsTrust trustFromSettings(std::string_view pinSetting, std::string pin, std::string_view caFileSetting,
                           const std::filesystem::path& caFile);

}  // namespace kestrane::https
