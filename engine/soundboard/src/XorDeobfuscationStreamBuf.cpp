#include "kestrane/soundboard/XorDeobfuscationStreamBuf.hpp"

#include <stdexcept>

namespace kestrane::soundboard {

XorDeobfuscationStreamBuf::XorDeobfuscationStreamBuf(std::streambuf* source, std::string_view key)
    : source_(source), key_(key) {
    if (key_.empty()) {
        throw std::invalid_argument("XorDeobfuscationStreamBuf: the key is empty");
    }
    dropPending();
}

XorDeobfuscationStreamBuf::char_type XorDeobfuscationStreamBuf::deobfuscate(char_type byte,
                                                                            std::streamoff sourcePosition) const {
    return static_cast<char_type>(byte ^ key_[static_cast<std::size_t>(sourcePosition) % key_.size()]);
}

XorDeobfuscationStreamBuf::int_type XorDeobfuscationStreamBuf::underflow() {
    if (hasPending()) {
        return traits_type::to_int_type(*gptr());
    }
    if (source_ == nullptr) {
        return traits_type::eof();
    }
    const int_type byte = source_->sbumpc();
    if (traits_type::eq_int_type(byte, traits_type::eof())) {
        return traits_type::eof();
    }
    pending_ = deobfuscate(traits_type::to_char_type(byte), sourcePosition_);
    ++sourcePosition_;
    setg(&pending_, &pending_, &pending_ + 1);
    return traits_type::to_int_type(pending_);
}

std::streamsize XorDeobfuscationStreamBuf::xsgetn(char_type* destination, std::streamsize count) {
    if (source_ == nullptr || destination == nullptr || count <= 0) {
        return 0;
    }
    std::streamsize delivered = 0;
    if (hasPending()) {
        destination[delivered++] = *gptr();
        dropPending();
    }
    // Read straight into the caller's buffer and de-obfuscate in place.
    const std::streamsize got = source_->sgetn(destination + delivered, count - delivered);
    for (std::streamsize i = 0; i < got; ++i) {
        destination[delivered + i] = deobfuscate(destination[delivered + i], sourcePosition_ + i);
    }
    sourcePosition_ += got;
    return delivered + got;
}

XorDeobfuscationStreamBuf::pos_type XorDeobfuscationStreamBuf::takeSeekResult(pos_type answered) {
    if (answered != pos_type(off_type(-1))) {
        dropPending();
        sourcePosition_ = answered;
    }
    return answered;
}

XorDeobfuscationStreamBuf::pos_type XorDeobfuscationStreamBuf::seekoff(off_type offset, std::ios::seekdir direction,
                                                                       std::ios::openmode which) {
    if (source_ == nullptr) {
        return pos_type(off_type(-1));
    }
    if (direction == std::ios::cur) {
        if (offset == 0) {
            return pos_type(readerPosition());
        }
        // The source stands one past a pending character.
        offset -= sourcePosition_ - readerPosition();
    }
    return takeSeekResult(source_->pubseekoff(offset, direction, which));
}

XorDeobfuscationStreamBuf::pos_type XorDeobfuscationStreamBuf::seekpos(pos_type position, std::ios::openmode which) {
    if (source_ == nullptr) {
        return pos_type(off_type(-1));
    }
    if (off_type(position) == readerPosition()) {
        return position;
    }
    return takeSeekResult(source_->pubseekpos(position, which));
}

int XorDeobfuscationStreamBuf::sync() {
    // Give a pending character back to the source so that it stands where the reader does.
    if (hasPending() && source_ != nullptr) {
        if (source_->pubseekoff(-1, std::ios::cur, std::ios::in) == pos_type(off_type(-1))) {
            return -1;
        }
        --sourcePosition_;
    }
    dropPending();
    return 0;
}

}  // namespace kestrane::soundboard
