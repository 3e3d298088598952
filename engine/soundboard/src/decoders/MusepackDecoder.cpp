/*
 * Decodes a Musepack stream into a record of interleaved float samples. The library pulls its
 * bytes through the C callbacks below, which find their StreamReader in the reader's data pointer.
 * load opens the demuxer, checks the header, then appends frame after frame until the end marker.
 * An I/O failure inside a callback is only remembered by the reader, so it surfaces in the final
 * check.
 */
#include "MusepackDecoder.hpp"

#include "DecodedFrames.hpp"
#include "StreamReader.hpp"

#include <mpc/mpcdec.h>

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrane::soundboard::decoders {

namespace {

StreamReader& musepackReader(mpc_reader* reader) { return *static_cast<StreamReader*>(reader->data); }

mpc_int32_t readBytes(mpc_reader* reader, void* destination, mpc_int32_t count) {
    return static_cast<mpc_int32_t>(musepackReader(reader).read(destination, count));
}

mpc_bool_t seekTo(mpc_reader* reader, mpc_int32_t offset) {
    return musepackReader(reader).seek(offset, std::ios::beg) ? MPC_TRUE : MPC_FALSE;
}

mpc_int32_t position(mpc_reader* reader) { return static_cast<mpc_int32_t>(musepackReader(reader).tell()); }

mpc_int32_t size(mpc_reader* reader) { return static_cast<mpc_int32_t>(musepackReader(reader).length()); }

mpc_bool_t canSeek(mpc_reader*) { return MPC_TRUE; }

struct DemuxCloser {
    void operator()(mpc_demux* demux) const { mpc_demux_exit(demux); }
};

constexpr const char* musepackCodec = "MusepackDecoder";
// Musepack carries mono or stereo only; the decoder's frame buffer is sized for that.
constexpr mpc_uint32_t maxChannels = 2;

}  // namespace

MusepackDecoder::MusepackDecoder() : BaseDecoder({{0x4D, 0x50, 0x43, 0x4B}}) {}

void MusepackDecoder::load(AudioFileRecord& record, std::istream& stream) const {
    StreamReader reader(stream);
    // The callbacks report length and position as 32-bit integers, so a longer stream would give
    // the library truncated values.
    if (reader.length() > std::numeric_limits<mpc_int32_t>::max()) {
        throw std::runtime_error(std::string(musepackCodec) + ": file too large");
    }
    // Both the reader and this table are declared ahead of the demuxer, which keeps using them and
    // must be destroyed first.
    mpc_reader callbacks{&readBytes, &seekTo, &position, &size, &canSeek, &reader};
    const std::unique_ptr<mpc_demux, DemuxCloser> demux(mpc_demux_init(&callbacks));
    if (!demux) {
        throw std::runtime_error(std::string(musepackCodec) + ": not a readable Musepack stream");
    }
    mpc_streaminfo info{};
    mpc_demux_get_info(demux.get(), &info);
    if (info.channels > maxChannels) {
        throw std::runtime_error(std::string(musepackCodec) + ": more than two channels");
    }
    // With 1000 samples and 100 of leading silence, 900 frames are expected. If the silence is as
    // long as the total or longer, the length counts as undeclared, which also keeps the unsigned
    // subtraction from wrapping.
    const std::optional<std::uint64_t> declaredFrames =
        info.samples > info.beg_silence ? std::optional<std::uint64_t>(info.samples - info.beg_silence) : std::nullopt;
    beginRecord(record, musepackCodec, static_cast<int>(info.channels), static_cast<int>(info.sample_freq),
                declaredFrames, reader.length());

    MPC_SAMPLE_FORMAT buffer[MPC_DECODER_BUFFER_LENGTH];
    mpc_frame_info frame{};
    frame.buffer = buffer;
    for (;;) {
        if (mpc_demux_decode(demux.get(), &frame) != MPC_STATUS_OK) {
            throw std::runtime_error(std::string(musepackCodec) + ": damaged frame");
        }
        // The library marks the end of the stream with -1 here, while still returning an OK
        // status.
        if (frame.bits == -1) {
            break;
        }
        // frame.samples counts per channel, so 1000 of them in stereo are 2000 floats.
        checkRoomFor(record, musepackCodec, static_cast<std::size_t>(frame.samples) * info.channels);
        record.samples.insert(record.samples.end(), buffer, buffer + frame.samples * info.channels);
    }
    checkDecodedFrames(record, musepackCodec, declaredFrames, reader.failed());
}

}  // namespace kestrane::soundboard::decoders
