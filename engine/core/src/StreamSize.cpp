/*
 * Measures a stream by seeking to its end and its start and subtracting, then puts the read
 * position back; a stream it cannot measure gives 0, the same result as an empty one.
 */
#include "kestrane/core/Exceptions.hpp"

#include <optional>

namespace kestrane::exceptions {

namespace {

std::optional<std::istream::pos_type> seekThenTell(std::istream& stream, std::ios::seekdir direction) {
    stream.seekg(0, direction);
    if (stream.fail()) {
        return std::nullopt;
    }
    const std::istream::pos_type position = stream.tellg();
    if (stream.fail()) {
        return std::nullopt;
    }
    return position;
}

}  // namespace

std::uint64_t getStreamSize(std::istream& stream) {
    if (stream.fail() || stream.bad()) {
        return 0;
    }
    // Must be read before the two seeks below, which both move the position.
    const std::istream::pos_type start = stream.tellg();
    const auto end = seekThenTell(stream, std::ios::end);
    if (!end) {
        return 0;
    }
    const auto begin = seekThenTell(stream, std::ios::beg);
    if (!begin) {
        return 0;
    }
    stream.seekg(start);
    if (stream.fail()) {
        return 0;
    }
    return static_cast<std::uint64_t>(*end - *begin);
}

}  // namespace kestrane::exceptions
