#pragma once

#include "kestrane/soundboard/AudioFileRecord.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrane::soundboard::decoders {

// Starts a record for a codec's stream. Headers come from outside, so room is reserved for the declared
// length only when the stream is long enough to hold it plausibly; otherwise the record grows as frames
// arrive. Throws std::runtime_error for a channel count or rate below 1, a rate outside the limits of
// SoundLimits.hpp, and a declared length beyond maxDecodedSamples.
void beginRecord(AudioFileRecord& record, std::string_view codec, int channels, int sampleRate,
                 std::optional<std::uint64_t> declaredFrames, std::int64_t streamLength);

// Throws std::runtime_error when `more` samples would take the record beyond maxDecodedSamples: a codec
// asks before it appends, so a sound that declares no length (or a false one) is still bounded.
void checkRoomFor(const AudioFileRecord& record, std::string_view codec, std::size_t more);

// Throws std::runtime_error when the codec decoded nothing, when its header promised more frames than
// the data held (a cut-off file), or when the stream failed while the codec read it. A cut-off file
// whose header the codec adjusts to the data (WAV) decodes to what it holds.
void checkDecodedFrames(const AudioFileRecord& record, std::string_view codec,
                        std::optional<std::uint64_t> declaredFrames, bool streamFailed);

}  // namespace kestrane::soundboard::decoders
