#pragma once

#include <filesystem>
#include <string>

namespace kestrane::Utils {

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read in chunks; a file that cannot be
// opened counts as empty.
std::string computeFileChecksum(const std::filesystem::path& path);

}  // namespace kestrane::Utils
