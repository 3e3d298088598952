#include "kestrane/soundboard/SoundDecoderSet.hpp"

#include "decoders/MusepackDecoder.hpp"
#include "decoders/SndfileDecoder.hpp"
#include "decoders/WavPackDecoder.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <sndfile.h>

namespace kestrane::soundboard {

namespace {

using Signature = BaseDecoder::Signature;

const Signature oggSignature{0x4F, 0x67, 0x67, 0x53};  // "OggS"

}  // namespace

SoundDecoderSet::SoundDecoderSet() {
    using decoders::SndfileDecoder;
    // "RIFF", four bytes of length, "WAVE"
    decoders_.push_back(std::make_unique<SndfileDecoder>(
        "WavDecoder", std::vector<Signature>{{0x52, 0x49, 0x46, 0x46, -1, -1, -1, -1, 0x57, 0x41, 0x56, 0x45}}, 0));
    decoders_.push_back(
        std::make_unique<SndfileDecoder>("OpusDecoder", std::vector<Signature>{oggSignature}, SF_FORMAT_OPUS));
    decoders_.push_back(
        std::make_unique<SndfileDecoder>("VorbisDecoder", std::vector<Signature>{oggSignature}, SF_FORMAT_VORBIS));
    // An MPEG-1 layer III frame sync, or an ID3v2 tag in front of the frames.
    decoders_.push_back(
        std::make_unique<SndfileDecoder>("Mp3Decoder", std::vector<Signature>{{0xFF, 0xFB}, {0x49, 0x44, 0x33}}, 0));
    decoders_.push_back(
        std::make_unique<SndfileDecoder>("FlacDecoder", std::vector<Signature>{{0x66, 0x4C, 0x61, 0x43}}, 0));
    decoders_.push_back(std::make_unique<decoders::WavPackDecoder>());
    decoders_.push_back(std::make_unique<decoders::MusepackDecoder>());
}

const BaseDecoder* SoundDecoderSet::findDecoderByProbe(std::istream& stream) const {
    if (stream.fail()) {
        return nullptr;
    }
    const std::ios::iostate exceptionMask = stream.exceptions();
    stream.exceptions(std::ios::goodbit);
    const std::istream::pos_type start = stream.tellg();
    const BaseDecoder* found = nullptr;
    for (const auto& decoder : decoders_) {
        const bool accepted = decoder->probe(stream);
        stream.clear();
        stream.seekg(start);
        if (accepted) {
            found = decoder.get();
            break;
        }
    }
    stream.exceptions(exceptionMask);
    return found;
}

bool SoundDecoderSet::canLoad(std::istream& stream) const { return findDecoderByProbe(stream) != nullptr; }

void SoundDecoderSet::load(AudioFileRecord& record, std::istream& stream) const {
    if (exceptions::getStreamSize(stream) < minimumStreamLength) {
        throw UnsupportedFormatEx();
    }
    const BaseDecoder* decoder = findDecoderByProbe(stream);
    if (decoder == nullptr) {
        throw UnsupportedFormatEx();
    }
    decoder->load(record, stream);
}

}  // namespace kestrane::soundboard
