#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::Utils {

// Base64 (standard alphabet, padded) of the file's content; nothing for a file that cannot be read, is no
// regular file, is empty or is larger than kMaxBase64FileBytes.
inline constexpr std::uintmax_t kMaxBase64FileBytes = 64 * 1024 * 1024;
std::optional<std::string> readFileAsBase64(const std::filesystem::path& path);

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read in chunks; a file that cannot be
// opened counts as empty.
std::string computeFileChecksum(const std::filesystem::path& path);

}  // namespace kestrane::Utils
