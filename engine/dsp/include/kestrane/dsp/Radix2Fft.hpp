#pragma once

namespace kestrane::core::nodes {

// In-place iterative radix-2 decimation-in-time FFT of `length` interleaved complex values (real at 2k,
// imaginary at 2k + 1); sign -1 transforms forward, +1 backward. Not normalised: forward then backward
// gives length times the input. length must be a power of two of at least 2 (see nearestPowerOfTwo);
// any other length throws std::invalid_argument before the buffer is touched.
void radix2Fft(float* buffer, int length, int sign);

// The power of two nearest to value on a logarithmic scale (2 to the rounded base-2 logarithm, in single
// precision), limited to [minimum, maximum], both powers of two; value 0 or less, or NaN, gives minimum.
int nearestPowerOfTwo(float value, int minimum, int maximum) noexcept;

}  // namespace kestrane::core::nodes
