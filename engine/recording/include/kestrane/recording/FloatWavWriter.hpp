#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrane::core {

// Size of the header writeFloatWav puts before the samples: RIFF, fmt (IEEE float, 18 bytes with its
// empty extension), fact and data.
inline constexpr std::size_t floatWavHeaderSize = 58;

// Writes a RIFF/WAVE file of 32-bit IEEE float samples (interleaved when stereo): the pieces in order,
// under a header that counts exactly what they hold. An existing file is replaced only once the new one is
// complete: a failed save leaves it as it was, and the new file keeps the replaced one's permission bits.
// A symbolic link is followed: the file it points to is replaced and the link stays; a link pointing
// nowhere is refused, and so is anything at the path but a regular file (a pipe, device, socket or
// folder). No channels, a rate that is not finite or below 1 Hz
// or whose byte rate does not fit the header, and a recording over the
// format's 4 GB throw kestrane::exceptions::FileWriteException before anything is written.
// A path that cannot be opened is logged ("couldn't open wav file [path]"); that and every failed write
// throw kestrane::exceptions::FileWriteException, so a full disk is never reported as a saved file.
void writeFloatWav(const std::string& path, float sampleRate, std::uint16_t channels,
                   const std::vector<std::span<const float>>& pieces);

}  // namespace kestrane::core
