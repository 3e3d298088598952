#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::dsp {

// Fundamental frequency of one frame of 16-bit samples by the YIN method: difference function,
// cumulative mean normalised difference, absolute threshold and parabolic refinement.
class YinPitchEstimator {
public:
  // Frames of `frameSize` samples; sizes below 2 leave no lag to search and throw std::bad_alloc.
  explicit YinPitchEstimator(unsigned frameSize);

  // Frequency in Hz, truncated toward zero, or -1 when no period is found. `samples` holds at least
  // frameSize - 1 samples (a full frame in practice).
  int estimate(const std::vector<std::int16_t>& samples, float sampleRate);

private:
  int findPeriod(float sampleRate) const;

  std::vector<float> difference_;
};

} // namespace kestrane::dsp
