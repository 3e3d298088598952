#pragma once

#include "kestrane/https/CurlRequest.hpp"

#include <cstdint>

namespace kestrane::cdsa {

// The largest CA file the agent reads.
inline constexpr std::uintmax_t kMaxCaFileSize = 1U << 20;

// The content service's trust from the settings (settings::kServiceCaFile, settings::kServicePin).
// Verification and pinning are never switched off: std::runtime_error naming the setting when the pin
// is missing or not of the "sha256//" form, or when a named CA file is no readable regular file of at
// most kMaxCaFileSize bytes.
https::TlsTrust serviceTrustFromSettings();

}  // namespace kestrane::cdsa
