#include "kestrane/dsp/YinPitchEstimator.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrane::dsp {

namespace {

constexpr double kThreshold = 0.05;

} // namespace

YinPitchEstimator::YinPitchEstimator(unsigned frameSize) {
  if (frameSize / 2 == 0) throw std::bad_alloc();
  difference_.assign(frameSize / 2, 0.0f);
}

int YinPitchEstimator::estimate(const std::vector<std::int16_t>& samples, float sampleRate) {
  const std::size_t w = difference_.size();
  if (samples.size() + 1 < 2 * w) return -1;
  float* d = difference_.data();
  const std::int16_t* x = samples.data();

  for (std::size_t tau = 0; tau < w; ++tau) {
    float sum = d[tau];
    for (std::size_t j = 0; j < w; ++j) {
      const float e = static_cast<float>(static_cast<int>(x[j]) - static_cast<int>(x[j + tau]));
      sum = std::fma(e, e, sum);
    }
    d[tau] = sum;
  }

  d[0] = 1.0f;
  double runningSum = 0.0;
  for (std::size_t tau = 1; tau < w; ++tau) {
    runningSum += d[tau];
    d[tau] = static_cast<float>(d[tau] * (static_cast<double>(tau) / runningSum));
  }

  const int result = findPeriod(sampleRate);
  std::fill(difference_.begin(), difference_.end(), 0.0f);
  return result;
}

int YinPitchEstimator::findPeriod(float sampleRate) const {
  const std::size_t w = difference_.size();
  const float* d = difference_.data();

  // Every test is phrased so that a value that is not a number (silence makes the normalised
  // difference 0/0) passes it: it counts as below the threshold and as still falling.
  std::size_t tau = 2;
  while (tau < w && d[tau] >= kThreshold) ++tau;
  if (tau >= w) return -1;
  while (tau + 1 < w && !(d[tau + 1] >= d[tau])) ++tau;
  if (d[tau] >= kThreshold) return -1;

  float position;
  if (tau == w - 1) {
    position = static_cast<float>(d[tau] <= d[tau - 1] ? tau : tau - 1);
  } else {
    const float s0 = d[tau - 1], s1 = d[tau], s2 = d[tau + 1];
    const float r = s0 + s2 - 2.0f * s1;
    position = (r < 0.0f || r > 0.0f) ? std::fma(s0 - s2, 0.5f / r, static_cast<float>(tau)) : static_cast<float>(tau);
  }
  return static_cast<int>(sampleRate / position);
}

} // namespace kestrane::dsp
