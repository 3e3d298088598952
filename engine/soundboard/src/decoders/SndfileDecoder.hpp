#pragma once

#include "kestrane/soundboard/BaseDecoder.hpp"

#include <string>

namespace kestrane::soundboard::decoders {

// WAV, Opus, Ogg Vorbis, MP3 and FLAC through libsndfile's virtual I/O. A decoder whose signature
// other formats share (Ogg) confirms by opening the stream and checking libsndfile's subtype.
class SndfileDecoder : public BaseDecoder {
public:
    // requiredSubtype: the SF_FORMAT_* subtype the opened stream must have, or 0 to trust the signature.
    SndfileDecoder(std::string name, std::vector<Signature> signatures, int requiredSubtype);

    std::string_view name() const override { return name_; }
    bool probe(std::istream& stream) const override;
    void load(AudioFileRecord& record, std::istream& stream) const override;

private:
    std::string name_;
    int requiredSubtype_;
};

}  // namespace kestrane::soundboard::decoders
