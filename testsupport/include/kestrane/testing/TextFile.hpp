#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrane::testing {

// The whole content of a file a test reads back (a log, a written entry); empty when there is none.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrane::testing
