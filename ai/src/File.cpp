#include "kestrane/ai/File.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrane::sys {

std::string lastSystemErrorText() {
    const int code = errno;
    if (code == 0) {
        return {};
    }
    return std::strerror(code);
}

File::File(std::filesystem::path path, std::ios::openmode mode, bool throwOnError) : path_(std::move(path)) {
    try {
        if (throwOnError) {
            stream_.exceptions(std::ios::failbit);
        }
        // A FIFO or a device would block the opener or never end: only regular files are read.
        struct stat status {};
        if (::stat(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            errno = 0;
            throw std::runtime_error("not a regular file");
        }
        stream_.open(path_, mode | std::ios::in);
    } catch (const std::exception& failure) {
        if (throwOnError) {
            throwFileError(failure.what());
        }
    }
}

void File::throwFileError(const std::string& failure) const {
    throw std::runtime_error("File::read: error reading file - " + path_.string() + " => " + failure + " - " +
                             lastSystemErrorText());
}

std::uint64_t File::measure() {
    stream_.seekg(0, std::ios::end);
    cachedSize_ = static_cast<std::uint64_t>(static_cast<std::streamoff>(stream_.tellg()));
    stream_.seekg(0, std::ios::beg);
    return cachedSize_;
}

std::uint64_t File::size(bool refresh) {
    if (cachedSize_ == 0 || refresh) {
        try {
            measure();
        } catch (const std::exception& failure) {
            throwFileError(failure.what());
        }
    }
    return cachedSize_;
}

void File::readExactly(std::uint8_t* bytes, std::size_t count) {
    try {
        stream_.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
        if (static_cast<std::size_t>(stream_.gcount()) != count) {
            throw std::runtime_error("the file ended early");
        }
    } catch (const std::exception& failure) {
        throwFileError(failure.what());
    }
}

}  // namespace kestrane::sys
