#include "kestrane/audioagent/StreamCallbackSupport.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <pulse/def.h>
#include <pulse/error.h>

namespace kestrane::audioagent {

void fillChannelBuffers(std::span<float* const> channels, std::size_t frames, float value) {
    const bool allZeroBits = std::bit_cast<std::uint32_t>(value) == 0;
    for (float* channel : channels) {
        if (allZeroBits) {
            std::memset(channel, 0, frames * sizeof(float));
        } else {
            std::fill_n(channel, frames, value);
        }
    }
}

void fillChannelBuffers(float* const* channels, std::size_t channelCount, std::size_t frames, float value) {
    fillChannelBuffers(std::span<float* const>(channels, channelCount), frames, value);
}

std::optional<Error> formatPulseError(int pulseErrorCode, std::string_view message) {
    if (pulseErrorCode == PA_OK) {
        return std::nullopt;
    }
    return Error(ErrorCode::StreamTransportFailure, fmt::format("{}, paErrorCode={}, paErrorDescr={}", message,
                                                                pulseErrorCode, pa_strerror(pulseErrorCode)));
}

std::vector<float*> channelPointers(std::vector<std::vector<float>>& buffers) {
    std::vector<float*> pointers;
    for (auto& buffer : buffers) {
        pointers.push_back(buffer.data());
    }
    return pointers;
}

}  // namespace kestrane::audioagent
