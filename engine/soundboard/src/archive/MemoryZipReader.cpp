#include "MemoryZipReader.hpp"

#include <algorithm>
#include <cstring>

namespace kestrane::soundboard::archive {

struct MemoryZipHooks {
    static MemoryZipReader& readerOf(voidpf stream) { return *static_cast<MemoryZipReader*>(stream); }

    static voidpf open(voidpf, const void* reader, int) { return const_cast<void*>(reader); }

    static uLong read(voidpf, voidpf stream, void* destination, uLong size) {
        MemoryZipReader& reader = readerOf(stream);
        const std::uint64_t count = std::min<std::uint64_t>(size, reader.bytes_.size() - reader.position_);
        std::memcpy(destination, reader.bytes_.data() + reader.position_, count);
        reader.position_ += count;
        return static_cast<uLong>(count);
    }

    static uLong write(voidpf, voidpf, const void*, uLong) { return 0; }

    static ZPOS64_T tell(voidpf, voidpf stream) { return readerOf(stream).position_; }

    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        MemoryZipReader& reader = readerOf(stream);
        const std::uint64_t size = reader.bytes_.size();
        std::uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
            base = reader.position_;
        } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
            base = size;
        } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
            return -1;
        }
        // minizip passes backward moves from the end as the unsigned image of a negative offset.
        const std::uint64_t target = base + offset;
        if (target > size) {
            return -1;
        }
        reader.position_ = target;
        return 0;
    }

    static int close(voidpf, voidpf) { return 0; }

    static int error(voidpf, voidpf) { return 0; }
};

MemoryZipReader::MemoryZipReader(std::string bytes) : bytes_(std::move(bytes)) {
    zlib_filefunc64_def hooks{
        &MemoryZipHooks::open, &MemoryZipHooks::read,  &MemoryZipHooks::write, &MemoryZipHooks::tell,
        &MemoryZipHooks::seek, &MemoryZipHooks::close, &MemoryZipHooks::error, nullptr};
    zip_ = unzOpen2_64(this, &hooks);
}

MemoryZipReader::~MemoryZipReader() {
    if (zip_ != nullptr) {
        unzClose(zip_);
    }
}

}  // namespace kestrane::soundboard::archive
