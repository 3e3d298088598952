#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// The samples of a file of raw 32-bit floats (what sox writes with "-t f32").
std::vector<float> rawFloatSamples(const std::filesystem::path& file);

// A sound file sox reads (a WAV recording), all channels mixed, as floats at `sampleRate`; empty when sox
// fails.
std::vector<float> soundFileSamples(const std::filesystem::path& soundFile, int sampleRate);

// One of the recorded prompts of Debian's asterisk-core-sounds-en-g722 (a woman's voice, "demo-congrats"
// for example), decoded by ffmpeg, as mono floats at `sampleRate`; empty when the prompt or ffmpeg is
// missing.
std::vector<float> recordedPrompt(const std::string& name, int sampleRate);

}  // namespace kestrane::testing
