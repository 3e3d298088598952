#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <string>

namespace kestrane::soundboard::archive {

// minizip's unzip reader over bytes in memory, through its I/O hooks. Owns the bytes; null handle() when
// they are no readable zip container.
class MemoryZipReader {
public:
    explicit MemoryZipReader(std::string bytes);
    ~MemoryZipReader();
    MemoryZipReader(const MemoryZipReader&) = delete;
    MemoryZipReader& operator=(const MemoryZipReader&) = delete;

    unzFile handle() const { return zip_; }
    const std::string& bytes() const { return bytes_; }

private:
    friend struct MemoryZipHooks;

    std::string bytes_;
    std::uint64_t position_ = 0;
    unzFile zip_ = nullptr;
};

}  // namespace kestrane::soundboard::archive
