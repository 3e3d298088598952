#pragma once

#include "kestrane/signal/Radix2Fft.hpp"
#include "kestrane/signal/SplitRadixFft.hpp"

namespace kestrane::signal {

// The library's packed real spectrum of N samples (N even), in place: [0] = X(0), [1] = X(N/2), then
// Re X(k), Im X(k) for k = 1 .. N/2-1, with X(k) = Σ x(n)·e^{-2πikn/N}, unscaled. inverse() undoes forward().
// The two engines differ only in the transform underneath: the split-radix one of the voice transformer and
// the table-driven radix-2 one of the pitch runtime.
class SplitRadixPackedFft {
public:
    void forward(float* a, int n) const;
    void inverse(float* a, int n) const;
    const SplitRadixFft& engine() const { return fft_; }

private:
    SplitRadixFft fft_;
};

class Radix2PackedFft {
public:
    // Builds the tables of every size (about 4 MB): construct at set-up, never on the audio thread.
    Radix2PackedFft() { fft_.buildTables(); }
    void forward(float* a, int n) const;
    void inverse(float* a, int n) const;
    const CRadix2Fft& engine() const { return fft_; }

private:
    CRadix2Fft fft_;
};

// The bins + 1 squared magnitudes of a packed spectrum of 2·bins points, DC and Nyquist included.
void packedPower(const float* packed, int bins, float* power);

}  // namespace kestrane::signal
