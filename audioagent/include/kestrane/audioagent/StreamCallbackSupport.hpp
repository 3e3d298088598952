#pragma once

#include "kestrane/audioagent/Error.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::audioagent {

// Sets the first `frames` samples of every channel buffer to `value`; allocation-free, for the audio
// callbacks. A value of all-zero bits is written as a byte fill; any other value (negative zero
// included) sample by sample.
void fillChannelBuffers(std::span<float* const> channels, std::size_t frames, float value);
void fillChannelBuffers(float* const* channels, std::size_t channelCount, std::size_t frames, float value);

// PortAudio's text for an error code; for a host error, followed by the host API's own code and text.
std::string describePaError(int paErrorCode);

// No error for code 0; otherwise a PortAudio failure (code 18) "<message>, paErrorCode=<n>, paErrorDescr=<text>".
std::optional<Error> formatPaError(int paErrorCode, std::string_view message);

}  // namespace kestrane::audioagent
