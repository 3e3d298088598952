#pragma once

#include <cstdint>
#include <ios>
#include <istream>

namespace kestrane::soundboard::decoders {

// The codec libraries read through C callbacks, which must not throw: this adapter turns a std::istream
// into calls that never throw and remembers a real I/O failure (as opposed to the end of the data), which
// the decoder reports once the codec returns.
class StreamReader {
public:
    explicit StreamReader(std::istream& stream);

    // Bytes read, fewer at the end of the data or on a failure.
    std::int64_t read(void* destination, std::int64_t count) noexcept;
    bool seek(std::int64_t offset, std::ios::seekdir direction) noexcept;
    // Current position, -1 when the stream cannot tell.
    std::int64_t tell() noexcept;
    std::int64_t length() const noexcept { return length_; }
    bool failed() const noexcept { return failed_; }

private:
    std::istream& stream_;
    std::int64_t length_;
    bool failed_ = false;
};

// The reader behind a codec callback's user pointer.
inline StreamReader& readerOf(void* user) { return *static_cast<StreamReader*>(user); }

}  // namespace kestrane::soundboard::decoders
