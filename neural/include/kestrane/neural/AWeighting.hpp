#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::ai::layers {

// The A-weighting curve in dB at every bin of an FFT, 0 Hz to Nyquist inclusive (⌊fftSize / 2⌋ + 1
// values), never below −80 dB. The high-frequency pole sits at 12200 Hz, where the voices' loudness
// features were trained, not at the standard's 12194 Hz.
std::vector<float> computeAWeightingDb(std::int32_t sampleRate, std::uint64_t fftSize);

}  // namespace kestrane::ai::layers
