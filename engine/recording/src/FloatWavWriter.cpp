#include "kestrane/recording/FloatWavWriter.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::core {
namespace {

constexpr const char* writeFailurePrefix = "Unable to write the recording to ";
constexpr std::uint32_t riffSizeBeyondData = floatWavHeaderSize - 8;

class LittleEndianHeader {
public:
    void text(const char (&fourCharacters)[5]) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes_[size_++] = static_cast<unsigned char>(fourCharacters[i]);
        }
    }
    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }

    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }

private:
    void put(std::uint32_t value, std::size_t byteCount) {
        for (std::size_t i = 0; i < byteCount; ++i) {
            bytes_[size_++] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
        }
    }

    std::array<unsigned char, floatWavHeaderSize> bytes_{};
    std::size_t size_ = 0;
};

[[noreturn]] void failWrite(const std::string& path, const std::string& reason = {}) {
    throw exceptions::FileWriteException(writeFailurePrefix + path + reason);
}

// Every field of the header must hold its value exactly: a rate or size that does not fit would make a
// file that claims to be something else.
void checkFormat(const std::string& path, float sampleRate, std::uint16_t channels, std::uint64_t dataSize) {
    constexpr double fieldLimit = std::numeric_limits<std::uint32_t>::max();
    if (channels == 0) {
        failWrite(path, ": a recording needs at least one channel");
    }
    if (!std::isfinite(sampleRate) || sampleRate < 1.0f || double{sampleRate} * 4.0 * channels > fieldLimit) {
        failWrite(path, ": invalid sample rate");
    }
    if (dataSize + riffSizeBeyondData > fieldLimit) {
        failWrite(path, ": the recording is too long for a WAV file");
    }
}

LittleEndianHeader makeHeader(float sampleRate, std::uint16_t channels, std::uint32_t dataSize) {
    const std::uint16_t bytesPerFrame = static_cast<std::uint16_t>(channels * 4);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    LittleEndianHeader header;
    header.text("RIFF");
    header.u32(dataSize + riffSizeBeyondData);
    header.text("WAVE");
    header.text("fmt ");
    header.u32(18);  // a non-PCM format carries the extension size, even when it is empty
    header.u16(3);   // IEEE floating point
    header.u16(channels);
    header.u32(rate);
    header.u32(rate * bytesPerFrame);
    header.u16(bytesPerFrame);
    header.u16(32);
    header.u16(0);  // cbSize
    header.text("fact");
    header.u32(4);
    header.u32(dataSize / bytesPerFrame);
    header.text("data");
    header.u32(dataSize);
    return header;
}

// Where a save really goes: a symbolic link is followed (its target is replaced, the link stays), so a
// link someone keeps to a recording goes on naming the new one. A link that points nowhere is refused.
std::string saveTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        failWrite(path, ": it is a symbolic link to a file that does not exist");
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// A short name in the target's folder, so the final rename stays within one file system and a target
// name up to the file system's limit still leaves room for it.
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + ".kestrane-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Writes to a temporary file renamed over `path` only once everything is on disk, so a failed save never
// destroys an earlier recording. Only a regular file is replaced: opening a pipe would wait for a reader
// for ever, and a device or folder is no place for a recording. A replaced file keeps its permission bits.
class SafeOutputFile {
public:
    explicit SafeOutputFile(const std::string& path) : target_(saveTarget(path)) {
        struct stat existing {};
        const bool exists = ::stat(target_.c_str(), &existing) == 0;
        if (exists && !S_ISREG(existing.st_mode)) {
            EngineLog::error("couldn't open wav file [" + path + "]: not a regular file");
            failWrite(path, ": not a regular file");
        }
        written_ = temporaryNameFor(target_);
        file_ = ::open(written_.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL,
                       exists ? (existing.st_mode & 07777) : 0666);
        if (file_ < 0) {
            EngineLog::error("couldn't open wav file [" + path + "]");
            failWrite(path);
        }
        // The creation mode passed the umask; the replaced file's own bits are what its owner chose.
        if (exists && ::fchmod(file_, existing.st_mode & 07777) != 0) {
            failWrite(path);
        }
    }
    ~SafeOutputFile() {
        if (file_ >= 0) {
            ::close(file_);
        }
        if (!committed_) {
            ::unlink(written_.c_str());
        }
    }
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    void write(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t done = ::write(file_, bytes, size);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                failWrite(target_);
            }
            bytes += done;
            size -= static_cast<std::size_t>(done);
        }
    }

    void commit() {
        const bool synced = ::fsync(file_) == 0;
        const int closed = ::close(file_);
        file_ = -1;
        if (!synced || closed != 0 || std::rename(written_.c_str(), target_.c_str()) != 0) {
            failWrite(target_);
        }
        committed_ = true;
    }

private:
    std::string target_;
    std::string written_;
    int file_ = -1;
    bool committed_ = false;
};

}  // namespace

void writeFloatWav(const std::string& path, float sampleRate, std::uint16_t channels,
                   const std::vector<std::span<const float>>& pieces) {
    std::uint64_t samples = 0;
    for (const auto& piece : pieces) {
        samples += piece.size();
    }
    const std::uint64_t dataSize = samples * sizeof(float);
    checkFormat(path, sampleRate, channels, dataSize);
    const LittleEndianHeader header = makeHeader(sampleRate, channels, static_cast<std::uint32_t>(dataSize));

    SafeOutputFile file(path);
    file.write(header.data(), header.size());
    for (const auto& piece : pieces) {
        file.write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size_bytes());
    }
    file.commit();
}

}  // namespace kestrane::core
