#pragma once

#include <cstdint>

namespace kestrane::soundboard {

// Sound files come from outside; what they declare is bounded before it is believed.

// Samples (of all channels together) one decoded sound may hold, at its own rate and at the processing
// rate: 192 MiB of floats, about 8.7 minutes of stereo at 48 kHz.
inline constexpr std::uint64_t maxDecodedSamples = 48ull * 1024 * 1024;

// The sample rates a sound file may declare.
inline constexpr int minSoundFileRate = 1000;
inline constexpr int maxSoundFileRate = 768000;

}  // namespace kestrane::soundboard
