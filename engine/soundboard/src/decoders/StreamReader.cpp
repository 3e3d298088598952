/*
 * Wraps a std::istream for the codec callbacks, turning exceptions into return values. The length
 * is taken once, on construction.
 */
#include "StreamReader.hpp"

#include "kestrane/core/Exceptions.hpp"

namespace kestrane::soundboard::decoders {

StreamReader::StreamReader(std::istream& stream)
    : stream_(stream), length_(static_cast<std::int64_t>(exceptions::getStreamSize(stream))) {}

std::int64_t StreamReader::read(void* destination, std::int64_t count) noexcept {
    if (count <= 0) {
        return 0;
    }
    try {
        stream_.read(static_cast<char*>(destination), count);
        const std::int64_t got = stream_.gcount();
        // Only bad() counts as a failure, and it sticks; running into the end sets eof and fail,
        // which are cleared so that the codec can seek and read again.
        failed_ = failed_ || stream_.bad();
        stream_.clear();
        return got;
    } catch (...) {
        failed_ = true;
        return 0;
    }
}

bool StreamReader::seek(std::int64_t offset, std::ios::seekdir direction) noexcept {
    try {
        stream_.clear();
        stream_.seekg(offset, direction);
        return !stream_.fail();
    } catch (...) {
        return false;
    }
}

std::int64_t StreamReader::tell() noexcept {
    try {
        stream_.clear();
        return static_cast<std::int64_t>(stream_.tellg());
    } catch (...) {
        return -1;
    }
}

}  // namespace kestrane::soundboard::decoders
