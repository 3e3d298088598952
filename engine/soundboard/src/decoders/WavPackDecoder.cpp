/*
 * Decodes WavPack audio into interleaved floats. libwavpack reads through a table of callbacks
 * whose id pointer is the StreamReader on load's stack. load opens the context, passes the header
 * through beginRecord, then unpacks blocks of 32-bit slots and turns each slot into a float.
 * Damage is judged after the loop, from the library's error count, and the shared length check
 * comes last.
 */
#include "WavPackDecoder.hpp"

#include "DecodedFrames.hpp"
#include "StreamReader.hpp"

#include <wavpack/wavpack.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrane::soundboard::decoders {

namespace {

int32_t readBytes(void* id, void* data, int32_t count) { return static_cast<int32_t>(readerOf(id).read(data, count)); }

int32_t writeBytes(void*, void*, int32_t) { return 0; }

int64_t position(void* id) { return readerOf(id).tell(); }

// The library takes 0 as success, the reverse of the reader's bool.
int seekAbsolute(void* id, int64_t offset) { return readerOf(id).seek(offset, std::ios::beg) ? 0 : -1; }

int seekRelative(void* id, int64_t delta, int mode) {
    const std::ios::seekdir direction = mode == SEEK_SET   ? std::ios::beg
                                        : mode == SEEK_CUR ? std::ios::cur
                                                           : std::ios::end;
    return readerOf(id).seek(delta, direction) ? 0 : -1;
}

// Nothing is written back: the stream steps one byte back, so the next read returns the same byte
// again.
int pushBackByte(void* id, int byte) { return readerOf(id).seek(-1, std::ios::cur) ? byte : EOF; }

int64_t length(void* id) { return readerOf(id).length(); }

int canSeek(void*) { return 1; }

// The two null entries are the truncate and close callbacks. The stream belongs to the caller of
// load, so closing the context leaves it open.
WavpackStreamReader64 streamReader{&readBytes,    &writeBytes, &position, &seekAbsolute, &seekRelative,
                                   &pushBackByte, &length,     &canSeek,  nullptr,       nullptr};

struct WavpackCloser {
    void operator()(WavpackContext* context) const { WavpackCloseFile(context); }
};

constexpr std::uint32_t framesPerUnpack = 4096;
constexpr const char* wavPackCodec = "WavPackDecoder";

}  // namespace

WavPackDecoder::WavPackDecoder() : BaseDecoder({{0x77, 0x76, 0x70, 0x6B}}) {}

void WavPackDecoder::load(AudioFileRecord& record, std::istream& stream) const {
    StreamReader reader(stream);
    char error[128] = {};
    // The null pointer after the reader stands for the correction file, which is not used.
    // OPEN_NORMALIZE makes the library deliver float data in the range of -1 to 1, so only
    // integers need scaling below.
    const std::unique_ptr<WavpackContext, WavpackCloser> context(
        WavpackOpenFileInputEx64(&streamReader, &reader, nullptr, error, OPEN_NORMALIZE, 0));
    if (!context) {
        throw std::runtime_error(std::string(wavPackCodec) + ": " + error);
    }
    const int channels = WavpackGetNumChannels(context.get());
    const int64_t total = WavpackGetNumSamples64(context.get());
    // A negative total means that the length is unknown.
    const std::optional<std::uint64_t> declaredFrames = total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt;
    beginRecord(record, wavPackCodec, channels, static_cast<int>(WavpackGetSampleRate(context.get())), declaredFrames,
                reader.length());

    // Tells how to read the unpacked slots. For integers of two bytes the scale is 1 / 32768, so
    // 16384 becomes 0.5 and -32768 becomes -1.0.
    const bool isFloat = (WavpackGetMode(context.get()) & MODE_FLOAT) != 0;
    // Integer samples come right-justified in the width of their stored bytes.
    const float integerScale = 1.0f / static_cast<float>(1u << (8 * WavpackGetBytesPerSample(context.get()) - 1));
    std::vector<int32_t> unpacked(static_cast<std::size_t>(framesPerUnpack) * static_cast<std::size_t>(channels));
    for (;;) {
        // The buffer has to hold framesPerUnpack frames of all channels, as the library counts in
        // frames: 4096 stereo frames fill 8192 slots.
        const std::uint32_t frames = WavpackUnpackSamples(context.get(), unpacked.data(), framesPerUnpack);
        if (frames == 0) {
            break;
        }
        const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
        checkRoomFor(record, wavPackCodec, count);
        for (std::size_t i = 0; i < count; ++i) {
            float value;
            if (isFloat) {
                // In a float file the slot holds the bits of a float, so they are copied as they
                // are; a cast would convert them as an integer.
                std::memcpy(&value, &unpacked[i], sizeof value);
            } else {
                value = static_cast<float>(unpacked[i]) * integerScale;
            }
            record.samples.push_back(value);
        }
    }
    // Asked ahead of the length check, so that a damaged file is reported as damaged even if it
    // also came up short.
    if (WavpackGetNumErrors(context.get()) > 0) {
        throw std::runtime_error(std::string(wavPackCodec) + ": damaged blocks (checksum errors)");
    }
    checkDecodedFrames(record, wavPackCodec, declaredFrames, reader.failed());
}

}  // namespace kestrane::soundboard::decoders
