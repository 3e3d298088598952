#pragma once

#include <array>
#include <vector>

namespace kestrane::signal {

// The table-driven radix-2 FFT of the pitch runtime: sine and cosine tables for every size 2^0 .. 2^17,
// built once by the owner's constructor, and two in-place transforms that read all their twiddles from
// them. Arrays are zero-based here: data[0] is the real part of the first value.
class CRadix2Fft {
public:
    static constexpr int tableCount = 18;
    static constexpr int largestComplexCount = 1 << (tableCount - 1);

    // Builds every table not built yet (the only allocation; never on the audio thread).
    void buildTables();

    // n complex values interleaved in data[0 .. 2n-1]; sign +1 sums x(j)·e^{+2πijk/n}, -1 with e^{-...}.
    // Unscaled.
    void complexTransform(float* data, int n, int sign) const;

    // 2n real values (n complex points, a power of two up to 131072). Sign +1: data[0] = DC, data[1] = the
    // Nyquist value, data[2k], data[2k+1] = Re, Im of bin k under e^{+...}. Sign -1 inverts that and returns
    // n times the samples the forward transform was given.
    void realTransform(float* data, int n, int sign) const;

    static int tableIndex(int complexCount);

    const std::vector<double>& sine(int index) const { return sine_[index]; }
    const std::vector<double>& cosine(int index) const { return cosine_[index]; }

private:
    std::array<std::vector<double>, tableCount> sine_;
    std::array<std::vector<double>, tableCount> cosine_;
};

}  // namespace kestrane::signal
