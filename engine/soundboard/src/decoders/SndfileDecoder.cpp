/*
 * Decodes through libsndfile, which reads the std::istream by way of a table of virtual I/O
 * callbacks. The user pointer given to each callback is a StreamReader that lives on the stack of
 * probe or load, so the file handle must be closed before that reader goes. probe settles whether
 * the stream is of the wanted kind, and load reads it in chunks into the record.
 */
#include "SndfileDecoder.hpp"

#include "DecodedFrames.hpp"
#include "StreamReader.hpp"

#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestrane::soundboard::decoders {

namespace {

sf_count_t streamLength(void* user) { return readerOf(user).length(); }

// libsndfile expects the new absolute position back, not a success flag, hence the tell after the
// seek.
sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    const std::ios::seekdir direction = whence == SEEK_SET   ? std::ios::beg
                                        : whence == SEEK_CUR ? std::ios::cur
                                                             : std::ios::end;
    if (!readerOf(user).seek(offset, direction)) {
        return -1;
    }
    return readerOf(user).tell();
}

sf_count_t streamRead(void* destination, sf_count_t count, void* user) {
    return readerOf(user).read(destination, count);
}

sf_count_t streamWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t streamTell(void* user) { return readerOf(user).tell(); }

SF_VIRTUAL_IO virtualIo{&streamLength, &streamSeek, &streamRead, &streamWrite, &streamTell};

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// The info is cleared first because libsndfile wants its format field to be zero when it opens a
// file for reading.
SndfileHandle open(StreamReader& reader, SF_INFO& info) {
    info = SF_INFO{};
    return SndfileHandle(sf_open_virtual(&virtualIo, SFM_READ, &info, &reader));
}

constexpr sf_count_t framesPerRead = 4096;

}  // namespace

SndfileDecoder::SndfileDecoder(std::string name, std::vector<Signature> signatures, int requiredSubtype)
    : BaseDecoder(std::move(signatures)), name_(std::move(name)), requiredSubtype_(requiredSubtype) {}

bool SndfileDecoder::probe(std::istream& stream) const {
    const std::istream::pos_type start = stream.tellg();
    if (!BaseDecoder::probe(stream)) {
        return false;
    }
    // The signature alone decides here, which spares opening the file.
    if (requiredSubtype_ == 0) {
        return true;
    }
    // Reading the signature may have left a fail state, in which seekg would do nothing, so the
    // flags are cleared before going back to the start.
    stream.clear();
    stream.seekg(start);
    StreamReader reader(stream);
    SF_INFO info;
    const SndfileHandle file = open(reader, info);
    return file && (info.format & SF_FORMAT_SUBMASK) == requiredSubtype_;
}

void SndfileDecoder::load(AudioFileRecord& record, std::istream& stream) const {
    StreamReader reader(stream);
    SF_INFO info;
    const SndfileHandle file = open(reader, info);
    if (!file) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        throw std::runtime_error(name_ + ": " + sf_strerror(nullptr));
    }
    // A count of zero or SF_COUNT_MAX is taken as an unknown length, so the final check then
    // demands no particular number of frames.
    const std::optional<std::uint64_t> declaredFrames =
        info.frames > 0 && info.frames < SF_COUNT_MAX ? std::optional<std::uint64_t>(info.frames) : std::nullopt;
    beginRecord(record, name_, info.channels, info.samplerate, declaredFrames, reader.length());

    // Through a chunk, so that the record grows only by what arrives and never past its reservation.
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    std::vector<float> chunk(framesPerRead * channels);
    sf_count_t got;
    // The count returned is in frames: 4096 stereo frames fill 8192 floats of the chunk.
    while ((got = sf_readf_float(file.get(), chunk.data(), framesPerRead)) > 0) {
        checkRoomFor(record, name_, static_cast<std::size_t>(got) * channels);
        record.samples.insert(record.samples.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
    }
    checkDecodedFrames(record, name_, declaredFrames, reader.failed());
}

}  // namespace kestrane::soundboard::decoders
