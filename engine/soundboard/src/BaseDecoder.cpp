#include "kestrane/soundboard/BaseDecoder.hpp"

namespace kestrane::soundboard {

namespace {

bool matches(std::istream& stream, const BaseDecoder::Signature& signature) {
    for (const std::int16_t expected : signature) {
        const std::istream::int_type byte = stream.get();
        if (!stream) {
            return false;
        }
        if (expected != -1 && byte != expected) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool BaseDecoder::probe(std::istream& stream) const {
    if (stream.fail()) {
        return false;
    }
    const std::istream::pos_type start = stream.tellg();
    for (const Signature& signature : signatures_) {
        if (matches(stream, signature)) {
            return true;
        }
        stream.clear();
        stream.seekg(start);
    }
    return false;
}

}  // namespace kestrane::soundboard
