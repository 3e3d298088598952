#pragma once

#include <array>
#include <cstdint>

namespace kestrane::core {

// One block of audio, processed in place: 1 (mono) or 2 (stereo) channels of 32-bit float samples in
// [-1, 1]; channel pointers past the channel count are null.
struct AudioBuffer {
    std::uint8_t channelCount = 0;
    std::uint32_t frameCount = 0;
    std::array<float*, 8> channels{};
};

}  // namespace kestrane::core
