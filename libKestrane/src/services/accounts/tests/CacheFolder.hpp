#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace kestrane::accountstest {

// A fresh folder for one test's files, removed with the object.
struct CacheFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kestrane-accounts-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    CacheFolder() { std::filesystem::create_directories(path); }
    ~CacheFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path cacheFile() const { return path / "PersistCache"; }
    std::filesystem::path keyFolder() const { return path / "keys"; }
};

inline std::string contentOf(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace kestrane::accountstest
