#pragma once

#include "kestrane/services/media/FileChecksum.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::Utils {

// Base64 (standard alphabet, padded) of the file's content; nothing for a file that cannot be read, is no
// regular file, is empty or is larger than kMaxBase64FileBytes.
inline constexpr std::uintmax_t kMaxBase64FileBytes = 64 * 1024 * 1024;
std::optional<std::string> readFileAsBase64(const std::filesystem::path& path);

}  // namespace kestrane::Utils
