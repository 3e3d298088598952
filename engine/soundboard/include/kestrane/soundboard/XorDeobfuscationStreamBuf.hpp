#pragma once

#include <ios>
#include <streambuf>
#include <string_view>

namespace kestrane::soundboard {

// Read-only view of an obfuscated sound file: the byte at source position p is delivered as
// byte XOR key[p mod key length], so the key restarts at the file's start, not at a read's. Seeks go to
// the source and re-base the key index on its answer, so random access works. The source must be at
// its start when the buffer is made, and it and the key must outlive the buffer.
class XorDeobfuscationStreamBuf : public std::streambuf {
public:
    // Throws std::invalid_argument for an empty key.
    XorDeobfuscationStreamBuf(std::streambuf* source, std::string_view key);

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* destination, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;
    int sync() override;

private:
    char_type deobfuscate(char_type byte, std::streamoff sourcePosition) const;
    bool hasPending() const { return gptr() < egptr(); }
    void dropPending() { setg(&pending_, &pending_, &pending_); }
    // Where the reader stands: the source's position less a character taken from it but not yet read.
    std::streamoff readerPosition() const { return sourcePosition_ - (hasPending() ? 1 : 0); }
    pos_type takeSeekResult(pos_type answered);

    std::streambuf* source_;
    std::string_view key_;
    std::streamoff sourcePosition_ = 0;
    char_type pending_ = 0;
};

}  // namespace kestrane::soundboard
