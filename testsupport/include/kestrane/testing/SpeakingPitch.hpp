#pragma once

#include <filesystem>
#include <vector>

namespace kestrane::testing {

// The pitch a voice speaks at: the median fundamental (YIN) over the voiced 32 ms frames, in Hz. The
// sound is low-passed at 500 Hz first: the fundamental stays, the formants above it go, and without
// them YIN finds the period of a synthetic voice in far more frames. 0 when fewer than 10 frames are
// voiced (silence, noise, or sox missing).
double speakingPitch(const std::vector<float>& samples, int sampleRate);
// The same for a sound file sox reads (a WAV recording), all channels mixed.
double speakingPitch(const std::filesystem::path& soundFile);

}  // namespace kestrane::testing
