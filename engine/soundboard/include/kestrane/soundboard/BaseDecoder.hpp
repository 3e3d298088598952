#pragma once

#include "kestrane/soundboard/AudioFileRecord.hpp"

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrane::soundboard {

// No decoder takes the stream, or it is too short to be a sound file.
class UnsupportedFormatEx : public std::runtime_error {
public:
    UnsupportedFormatEx() : std::runtime_error("Unsupported file format") {}
};

// One codec of the decoder front end. Decoders keep no state between calls, so one set can serve
// several threads.
class BaseDecoder {
public:
    // A run of leading bytes: 0..255 must equal the stream's byte at that place, -1 matches any byte.
    using Signature = std::vector<std::int16_t>;

    virtual ~BaseDecoder() = default;

    virtual std::string_view name() const = 0;

    // Whether this decoder takes the stream. The base checks the signatures from the current position;
    // the stream is left anywhere, the caller rewinds it.
    virtual bool probe(std::istream& stream) const;

    // Decodes the whole stream from its current position into the record. Codec failures are
    // std::runtime_error with the codec's text.
    virtual void load(AudioFileRecord& record, std::istream& stream) const = 0;

protected:
    explicit BaseDecoder(std::vector<Signature> signatures) : signatures_(std::move(signatures)) {}

private:
    std::vector<Signature> signatures_;
};

}  // namespace kestrane::soundboard
