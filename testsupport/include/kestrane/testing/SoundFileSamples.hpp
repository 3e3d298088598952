#pragma once

#include <filesystem>
#include <vector>

namespace kestrane::testing {

// The samples of a file of raw 32-bit floats (what sox writes with "-t f32").
std::vector<float> rawFloatSamples(const std::filesystem::path& file);

// A sound file sox reads (a WAV recording), all channels mixed, as floats at `sampleRate`; empty when sox
// fails.
std::vector<float> soundFileSamples(const std::filesystem::path& soundFile, int sampleRate);

}  // namespace kestrane::testing
