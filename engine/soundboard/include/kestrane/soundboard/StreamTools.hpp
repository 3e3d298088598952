#pragma once

#include <cstddef>
#include <filesystem>
#include <ios>
#include <istream>
#include <memory>
#include <streambuf>

namespace kestrane::soundboard {

// Read-only stream buffer over a memory block it does not own; the block must outlive the buffer and
// every stream on it. Seeks serve the input side only and never leave the block.
class memreadbuf : public std::streambuf {
public:
    memreadbuf(const char* begin, const char* end);

protected:
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

private:
    pos_type moveTo(std::streamoff offsetFromBegin);
};

// An input stream that owns its stream buffer.
template <class Buffer>
class BufferedInputStream : public std::istream {
public:
    template <class... Arguments>
    explicit BufferedInputStream(Arguments&&... arguments)
        : std::istream(nullptr), buffer_(std::forward<Arguments>(arguments)...) {
        rdbuf(&buffer_);
    }

private:
    Buffer buffer_;
};

// A stream over [begin, begin + size). Throws std::invalid_argument for a null begin ("Argument 'begin'
// cannot be nulllptr"), an end that wraps to null ("Argument 'end' cannot be nulllptr") and an empty or
// wrapping block ("Argument 'end' should be past argument 'begin'"), checked in that order.
std::unique_ptr<std::istream> makeMemoryStream(const void* begin, std::size_t size);

// A binary input stream on the file; a file that cannot be opened gives a stream in the fail state.
std::unique_ptr<std::istream> openInputFile(const std::filesystem::path& path);

// The path as UTF-8 text, for messages.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace kestrane::soundboard
