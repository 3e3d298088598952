#include "kestrane/soundboard/StreamTools.hpp"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrane::soundboard {

memreadbuf::memreadbuf(const char* begin, const char* end) {
    char* first = const_cast<char*>(begin);  // the get area is only read
    setg(first, first, const_cast<char*>(end));
}

memreadbuf::pos_type memreadbuf::moveTo(std::streamoff offsetFromBegin) {
    setg(eback(), eback() + offsetFromBegin, egptr());
    return pos_type(offsetFromBegin);
}

memreadbuf::pos_type memreadbuf::seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) {
    const pos_type refused(off_type(-1));
    if (which != std::ios::in) {
        return refused;
    }
    const off_type size = egptr() - eback();
    const off_type current = gptr() - eback();
    off_type target;
    if (direction == std::ios::beg) {
        target = offset;
    } else if (direction == std::ios::end) {
        target = size + offset;
    } else if (direction == std::ios::cur) {
        target = current + offset;
    } else {
        return refused;
    }
    if (target < 0 || target > size) {
        return refused;
    }
    return moveTo(target);
}

memreadbuf::pos_type memreadbuf::seekpos(pos_type position, std::ios::openmode which) {
    const off_type offset = position;
    if (which != std::ios::in || offset < 0 || offset > egptr() - eback()) {
        return pos_type(off_type(-1));
    }
    return moveTo(offset);
}

std::unique_ptr<std::istream> makeMemoryStream(const void* begin, std::size_t size) {
    if (begin == nullptr) {
        throw std::invalid_argument("Argument 'begin' cannot be nulllptr");
    }
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t last = first + size;  // unsigned: wraps instead of overflowing
    if (last == 0) {
        throw std::invalid_argument("Argument 'end' cannot be nulllptr");
    }
    if (last <= first) {
        throw std::invalid_argument("Argument 'end' should be past argument 'begin'");
    }
    const char* data = static_cast<const char*>(begin);
    return std::make_unique<BufferedInputStream<memreadbuf>>(data, data + size);
}

std::unique_ptr<std::istream> openInputFile(const std::filesystem::path& path) {
    return std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kestrane::soundboard
