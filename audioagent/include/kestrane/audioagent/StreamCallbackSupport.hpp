#pragma once

#include "kestrane/audioagent/Error.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrane::audioagent {

// Sets the first `frames` samples of every channel buffer to `value`; allocation-free, for the audio
// callbacks. A value of all-zero bits is written as a byte fill; any other value (negative zero
// included) sample by sample.
void fillChannelBuffers(std::span<float* const> channels, std::size_t frames, float value);
void fillChannelBuffers(float* const* channels, std::size_t channelCount, std::size_t frames, float value);

// The data of each channel buffer, in order: made once beside the buffers, for the callbacks that take channel
// pointers.
std::vector<float*> channelPointers(std::vector<std::vector<float>>& buffers);

// No error for code 0; otherwise a stream transport failure (code 18) "<message>, paErrorCode=<n>,
// paErrorDescr=<text>" with libpulse's code and text.
std::optional<Error> formatPulseError(int pulseErrorCode, std::string_view message);

}  // namespace kestrane::audioagent
