/*
 * Turns blocks of n spectral coefficients into n samples each by an inverse MDCT with overlap-add.
 * The constructor prepares the cosine table and the window; synthesise multiplies, windows, and
 * adds the half kept from the block before. Blocks therefore have to arrive in order, with reset
 * called before an unrelated stream. A separate function expands the network's compressed
 * coefficients to linear amplitudes.
 */
#include "kestrane/ai/lumbra/LumbraMdctSynthesis.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::ai {
namespace {

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    // Each term is the one before times (x / 2k) squared. The loop ends when a term no longer
    // counts in double precision; for x = 0 that is after one pass, with a sum of 1.
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

}  // namespace

// The rising half is the square root of the running Kaiser sum over the total. As the Kaiser
// values are symmetric, window[i] squared plus window[n + i] squared is 1, which keeps the gain
// constant across the overlap when analysis used the same window. With n = 2 and beta = 0 the
// squares are 1/3, 2/3, 2/3, 1/3.
std::vector<float> LumbraMdctSynthesis::kaiserBesselDerivedWindow(int n, double beta) {
    std::vector<double> kaiser(static_cast<std::size_t>(n) + 1);
    for (int m = 0; m <= n; ++m) {
        const double r = 2.0 * m / n - 1.0;
        // The max keeps rounding from handing sqrt a negative number at the edges.
        kaiser[m] = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r)));
    }
    double total = 0.0;
    for (const double k : kaiser) {
        total += k;
    }
    std::vector<float> window(2 * static_cast<std::size_t>(n));
    double running = 0.0;
    for (int i = 0; i < n; ++i) {
        running += kaiser[i];
        window[i] = static_cast<float>(std::sqrt(running / total));
        window[2 * n - 1 - i] = window[i];
    }
    return window;
}

LumbraMdctSynthesis::LumbraMdctSynthesis(int coefficients)
    : n_(coefficients),
      window_(kaiserBesselDerivedWindow(coefficients, 5.0)),
      cosines_(2 * static_cast<std::size_t>(coefficients) * coefficients),
      frame_(2 * static_cast<std::size_t>(coefficients), 0.0f),
      tail_(coefficients, 0.0f) {
    const double n = coefficients;
    for (int i = 0; i < 2 * coefficients; ++i) {
        for (int k = 0; k < coefficients; ++k) {
            // One row per output sample, one column per coefficient: the layout the matrix product
            // in synthesise reads.
            cosines_[static_cast<std::size_t>(i) * coefficients + k] = static_cast<float>(
                0.125 * std::cos(std::numbers::pi / n * (i + n / 2.0 + 0.5) * (k + 0.5)));
        }
    }
}

// The transform is a product like a layer's: the network kernels take it, in their order of additions (the
// samples feed nothing back into the network, so that order only moves them by rounding).
void LumbraMdctSynthesis::synthesise(const float* coefficients, float* samples) {
    layers::activeKernels().matrixVector(cosines_.data(), static_cast<std::size_t>(n_), 2 * n_, n_, coefficients,
                                         frame_.data(), false);
    for (int i = 0; i < 2 * n_; ++i) {
        frame_[i] *= window_[i];
    }
    for (int i = 0; i < n_; ++i) {
        // The old tail has to be used before the next line replaces it with this block's second
        // half.
        samples[i] = frame_[i] + tail_[i];
        tail_[i] = frame_[n_ + i];
    }
}

void LumbraMdctSynthesis::reset() {
    std::fill(tail_.begin(), tail_.end(), 0.0f);
    std::fill(frame_.begin(), frame_.end(), 0.0f);
}

// Works out to 10 to the power 5|e| - 5 with the sign of e. An x of 0 gives 0.00001 rather than 0,
// and an x of 1 gives about 3.16.
float expandLumbraCoefficient(float x) {
    const float e = 1.1f * x;
    const float magnitude = std::sqrt(std::pow(10.0f, 10.0f * std::fabs(e) - 10.0f));
    return e < 0.0f ? -magnitude : magnitude;
}

}  // namespace kestrane::ai
