#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kestrane::cdsa {

// SHA-256 digests as 64 lower-case hexadecimal digits, the form the content service gives its hashes in.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
// The digest of a file's bytes, read in pieces; nothing when the file cannot be read.
std::optional<std::string> fileSha256Hex(const std::filesystem::path& path);

}  // namespace kestrane::cdsa
