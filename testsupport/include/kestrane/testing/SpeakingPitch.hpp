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

// The fundamental of a 48 ms frame every pitchTrackHop seconds from the start, in Hz, after the same
// low-pass; 0 where the frame is unvoiced (too quiet, or no period between 40 and 600 Hz). Empty when sox
// is missing.
constexpr double pitchTrackHop = 0.016;
std::vector<double> pitchTrack(const std::vector<float>& samples, int sampleRate);

}  // namespace kestrane::testing
