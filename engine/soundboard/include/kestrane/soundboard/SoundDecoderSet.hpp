#pragma once

#include "kestrane/soundboard/BaseDecoder.hpp"

#include <istream>
#include <memory>
#include <vector>

namespace kestrane::soundboard {

// The decoders of every sound format the engine plays, probed in a fixed order: WAV, Opus, Ogg Vorbis,
// MP3, FLAC, WavPack, Musepack. Opus comes before Vorbis because both are Ogg; the Opus decoder takes
// only streams its codec opens.
class SoundDecoderSet {
public:
    static constexpr std::uint64_t minimumStreamLength = 64;

    SoundDecoderSet();

    // Whether some decoder takes the stream; the stream is left where it was. Never throws for a
    // readable stream.
    bool canLoad(std::istream& stream) const;

    // Decodes the stream into the record. Throws UnsupportedFormatEx for a stream under
    // minimumStreamLength bytes or one no decoder takes, and the codec's std::runtime_error otherwise.
    void load(AudioFileRecord& record, std::istream& stream) const;

    // The first decoder that takes the stream, or null; the stream is left where it was.
    const BaseDecoder* findDecoderByProbe(std::istream& stream) const;

private:
    std::vector<std::unique_ptr<BaseDecoder>> decoders_;
};

}  // namespace kestrane::soundboard
