#pragma once

#include <stdexcept>
#include <string>

namespace kestrane::cdsa::data::cache {

// A failure of a cache database, with SQLite's primary result code.
class DatabaseException : public std::runtime_error {
public:
    static constexpr int kCorrupt = 11;       // SQLITE_CORRUPT
    static constexpr int kNotADatabase = 26;  // SQLITE_NOTADB

    DatabaseException(int resultCode, const std::string& message)
        : std::runtime_error(message), resultCode_(resultCode) {}

    int resultCode() const { return resultCode_; }
    // Only a damaged file justifies wiping a cache; busy, locked or full-disk errors do not.
    bool isCorruption() const { return (resultCode_ & 0xFF) == kCorrupt || (resultCode_ & 0xFF) == kNotADatabase; }

private:
    int resultCode_;
};

}  // namespace kestrane::cdsa::data::cache
