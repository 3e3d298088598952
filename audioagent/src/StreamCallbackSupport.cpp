#include "kestrane/audioagent/StreamCallbackSupport.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <portaudio.h>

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

std::string describePaError(int paErrorCode) {
    std::string text = Pa_GetErrorText(paErrorCode);
    if (paErrorCode == paUnanticipatedHostError) {
        const PaHostErrorInfo* hostError = Pa_GetLastHostErrorInfo();
        text = fmt::format("{}: hostType={}, hostErrorCode={}, hostErrorDescr={}", text,
                           static_cast<int>(hostError->hostApiType), hostError->errorCode,
                           hostError->errorText ? hostError->errorText : "");
    }
    return text;
}

std::optional<Error> formatPaError(int paErrorCode, std::string_view message) {
    if (paErrorCode == paNoError) {
        return std::nullopt;
    }
    return Error(ErrorCode::PortAudioFailure, fmt::format("{}, paErrorCode={}, paErrorDescr={}", message, paErrorCode,
                                                           describePaError(paErrorCode)));
}

}  // namespace kestrane::audioagent
