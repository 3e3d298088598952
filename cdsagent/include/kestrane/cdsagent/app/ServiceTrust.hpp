#pragma once

#include "kestrane/https/TrustSettings.hpp"

#include <cstdint>

namespace kestrane::cdsa {

using https::kMaxCaFileSize;

// The content service's trust from the settings (settings::kServiceCaFile, settings::kServicePin).
// Verification and pinning are never switched off: std::runtime_error naming the setting when the pin
// is missing or not of the "sha256//" form, or when a named CA file is no readable regular file of at
// most kMaxCaFileSize bytes.
https::TlsTrust serviceTrustFromSettings();

}  // namespace kestrane::cdsa
