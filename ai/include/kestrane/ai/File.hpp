#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrane::sys {

// The operating system's text for the calling thread's last error code (errno); empty when it is 0.
std::string lastSystemErrorText();

// A binary file reader whose failures all read "File::read: error reading file - ", the path,
// " => ", the failure and " - " with the system's error text.
class File {
public:
    // With throwOnError, a file that cannot be opened (or is not a regular file) throws std::runtime_error;
    // without, the object stays unopened.
    File(std::filesystem::path path, std::ios::openmode mode, bool throwOnError);
    virtual ~File() = default;

    // The length in bytes, measured on first use (or with refresh, or while 0) and kept.
    std::uint64_t size(bool refresh = false);
    // Reads the next count bytes into bytes; a file that ends before them is an error.
    void readExactly(std::uint8_t* bytes, std::size_t count);

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    [[noreturn]] void throwFileError(const std::string& failure) const;
    std::uint64_t measure();

    std::filesystem::path path_;
    std::ifstream stream_;
    std::uint64_t cachedSize_ = 0;
};

}  // namespace kestrane::sys
