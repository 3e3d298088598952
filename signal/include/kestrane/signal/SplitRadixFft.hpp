#pragma once

namespace kestrane::signal {

// The single-precision split-radix FFT in its table-free form: every twiddle factor is generated during the
// call, so one stateless object serves transforms of any size on any number of threads. `n` always counts
// floats: n/2 complex values stored interleaved (real part at even positions), n a power of two of at least 4.
// The complex transforms follow the package convention: forward uses e^{+2πi·jk/N}, backward e^{-2πi·jk/N},
// neither scales.
class SplitRadixFft {
public:
    // Complex transforms, natural order in and out.
    void cftfsub(int n, float* a) const;
    void cftbsub(int n, float* a) const;

    // Post-processing of the forward real transform (after cftfsub on n real samples, n > 4): bins 1 .. n/2-1
    // hold Σ x_j cos(2πjk/n) and Σ x_j sin(2πjk/n); the caller folds (a[0], a[1]) into (a[0]+a[1], a[0]-a[1]).
    void rftfsub(int n, float* a) const;
    // Pre-processing of the inverse real transform, before cftbsub (n > 4).
    void rftbsub(int n, float* a) const;

    // Real DFT in place (n ≥ 4): direction ≥ 0 forward as above; direction < 0 the inverse, which returns n/2
    // times the samples that a forward transform was given.
    void rdft(int n, int direction, float* a) const;

    // Radix-4 stages over one block of n floats (n ≥ 64): an even block, an odd block (values carrying the
    // implicit factor e^{iπj/N}), and the even stage on conjugated input (first stage of the backward transform).
    void cftmdl1(int n, float* a) const;
    void cftmdl2(int n, float* a) const;
    void cftb1st(int n, float* a) const;

    // Fixed kernels, output in bit-reversed order: the DFT of 16 values, of 16 values times e^{iπj/16}, of 8
    // values, of 8 values times e^{iπj/8}.
    void cftf161(float* a) const;
    void cftf162(float* a) const;
    void cftf081(float* a) const;
    void cftf082(float* a) const;

    // The depth-first traversal for n above 512, the 256/512-float leaves and the 64/128-float finish.
    void cftrec4(int n, float* a) const;
    void cftleaf(int n, int isplt, float* a) const;
    void cftfx41(int n, float* a) const;

    // Bit-reversal reordering of n/2 complex values (n ≥ 64); the second also conjugates every value.
    void bitrv2(int n, float* a) const;
    void bitrv2conj(int n, float* a) const;
};

}  // namespace kestrane::signal
