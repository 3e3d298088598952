/*
 * Opens or reads a file after making sure it is a regular one, so that a pipe, device or folder
 * cannot stand in for it. Both entry points go through the same checked open and report failures
 * as exceptions that begin with the caller's description of the file. One hands the descriptor to
 * a stream, the other reads the whole content under a size limit.
 */
#include "kestrane/core/RegularFile.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <cerrno>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrane::core {
namespace {

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Owns a descriptor until it is handed on.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    // Moving leaves -1 in the source, whose destructor then closes nothing.
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

// Opens without waiting (a FIFO without a writer would block a plain open), then insists on a regular file
// and reads blocking again.
Descriptor openChecked(const std::filesystem::path& path, std::string_view what, struct stat& status) {
    const std::string lead = std::string(what) + " ";
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        // Saved at once, because building the message may change errno. A path that runs through
        // something other than a folder (ENOTDIR) also counts as not found.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            exceptions::raiseFileNotFound(lead.c_str(), utf8(path), " does not exist", "", "");
        }
        exceptions::raiseFileRead(lead.c_str(), utf8(path), " cannot be opened: ", std::strerror(error), "");
    }
    // Checks the open descriptor rather than the path, so the answer holds for the very file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        exceptions::raiseFileRead(lead.c_str(), utf8(path), " is not a regular file", "", "");
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        exceptions::raiseFileRead(lead.c_str(), utf8(path), " cannot be opened", "", "");
    }
    return file;
}

class DescriptorStream : public std::istream {
public:
    explicit DescriptorStream(int descriptor)
        : std::istream(nullptr), buffer_(descriptor, std::ios::in | std::ios::binary) {
        // The base is built before the buffer member, so it starts without one and gets it here,
        // which also clears the error state that a null buffer sets.
        rdbuf(&buffer_);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buffer_;  // closes the descriptor
};

}  // namespace

std::unique_ptr<std::istream> openRegularFile(const std::filesystem::path& path, std::string_view what) {
    struct stat status {};
    Descriptor file = openChecked(path, what, status);
    auto stream = std::make_unique<DescriptorStream>(file.get());
    // Given up after the stream exists, so a failed allocation still closes the descriptor.
    file.release();
    return stream;
}

std::string readRegularFile(const std::filesystem::path& path, std::uint64_t sizeLimit, std::string_view what) {
    struct stat status {};
    const Descriptor file = openChecked(path, what, status);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::string lead = std::string(what) + " ";
    // A file of exactly the limit passes, and the check comes before the memory is reserved.
    if (size > sizeLimit) {
        exceptions::raiseFileRead(lead.c_str(), utf8(path), " is too large: ",
                                  std::to_string(size) + " bytes, more than the limit of " + std::to_string(sizeLimit),
                                  "");
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        // A read may return less than asked: of 10 bytes the first call may give 6, and the next
        // asks for 4 at offset 6.
        const ssize_t got = ::read(file.get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file shrank after its size was taken. Bytes appended since then are not
        // read.
        if (got <= 0) {
            exceptions::raiseFileRead(lead.c_str(), utf8(path), " cannot be read whole", "", "");
        }
        done += static_cast<std::size_t>(got);
    }
    return content;
}

}  // namespace kestrane::core
