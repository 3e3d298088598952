#pragma once

#include <vector>

namespace kestrane::ai {

// Turns N transform coefficients a block into N samples: the inverse modified discrete cosine transform
// (2N samples, scaled by 0.125), a Kaiser-Bessel-derived window (beta 5) and overlap-add with the previous
// block's second half. Everything is sized when it is built.
class LumbraMdctSynthesis {
public:
    explicit LumbraMdctSynthesis(int coefficients);

    // `coefficients` holds N values, `samples` receives N.
    void synthesise(const float* coefficients, float* samples);
    // The overlap is forgotten.
    void reset();

    const std::vector<float>& window() const { return window_; }

    // The window of length 2N: w[n] = sqrt(sum_{m<=n} k[m] / sum_{m<=N} k[m]) with
    // k[m] = I0(beta sqrt(1 - (2m/N - 1)^2)), mirrored for the second half.
    static std::vector<float> kaiserBesselDerivedWindow(int n, double beta);

private:
    int n_;
    std::vector<float> window_;
    std::vector<float> cosines_;  // 2N rows of N
    std::vector<float> frame_;
    std::vector<float> tail_;
};

// The coefficients' compressed scale undone: e = 1.1 x; sign(e) sqrt(10^(10|e| - 10)).
float expandLumbraCoefficient(float x);

}  // namespace kestrane::ai
