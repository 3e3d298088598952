/*
 * Holds the checks that the decoders share around their read loops. A decoder calls beginRecord
 * once its codec has read the header, checkRoomFor ahead of each append, and checkDecodedFrames
 * after the last one. The later two lean on the first, which sets the channel count and empties
 * the samples. Each failure leaves as a std::runtime_error that starts with the codec's name.
 */
#include "DecodedFrames.hpp"

#include "kestrane/soundboard/SoundLimits.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::soundboard::decoders {

namespace {

// The most floats a compressed byte plausibly expands to (low-rate Opus comes near 12).
constexpr std::uint64_t maxSamplesPerByte = 64;

[[noreturn]] void fail(std::string_view codec, const std::string& what) {
    std::string message(codec);
    message += ": ";
    message += what;
    throw std::runtime_error(message);
}

}  // namespace

void beginRecord(AudioFileRecord& record, std::string_view codec, int channels, int sampleRate,
                 std::optional<std::uint64_t> declaredFrames, std::int64_t streamLength) {
    if (channels < 1 || sampleRate < 1) {
        fail(codec, "the header gives no channels or no sample rate");
    }
    if (sampleRate < minSoundFileRate || sampleRate > maxSoundFileRate) {
        fail(codec, "the sample rate of " + std::to_string(sampleRate) + " Hz lies outside " +
                        std::to_string(minSoundFileRate) + " to " + std::to_string(maxSoundFileRate) + " Hz");
    }
    // The limit is divided rather than the frame count multiplied, since a huge declared count
    // could wrap around and pass. The check above has ruled out zero channels.
    if (declaredFrames && *declaredFrames > maxDecodedSamples / static_cast<std::uint64_t>(channels)) {
        fail(codec, "the header gives " + std::to_string(*declaredFrames) + " frames of " + std::to_string(channels) +
                        " channels, more than the limit of " + std::to_string(maxDecodedSamples) +
                        " samples for one sound");
    }
    record.channelCount = channels;
    record.sampleRate = sampleRate;
    record.samples.clear();
    // A stereo stream of 1000 bytes gets a reservation for at most 1000 * 64 / 2 = 32000 frames.
    if (declaredFrames && streamLength > 0 &&
        *declaredFrames <=
            static_cast<std::uint64_t>(streamLength) * maxSamplesPerByte / static_cast<std::uint64_t>(channels)) {
        record.samples.reserve(*declaredFrames * static_cast<std::uint64_t>(channels));
    }
}

void checkRoomFor(const AudioFileRecord& record, std::string_view codec, std::size_t more) {
    // The subtraction cannot wrap as long as this check precedes each append, which keeps the size
    // at or below the limit.
    if (more > maxDecodedSamples - record.samples.size()) {
        fail(codec, "the sound decodes to more than the limit of " + std::to_string(maxDecodedSamples) +
                        " samples for one sound");
    }
}

void checkDecodedFrames(const AudioFileRecord& record, std::string_view codec,
                        std::optional<std::uint64_t> declaredFrames, bool streamFailed) {
    if (streamFailed) {
        fail(codec, "reading the stream failed");
    }
    const std::uint64_t frames = record.samples.size() / static_cast<std::uint64_t>(record.channelCount);
    if (frames == 0) {
        fail(codec, "the stream holds no audio");
    }
    // Only a shortfall is an error: a stream that yields more frames than declared passes.
    if (declaredFrames && frames < *declaredFrames) {
        fail(codec, "the data ends before the length its header gives");
    }
}

}  // namespace kestrane::soundboard::decoders
