#include "kestrane/dsp/FormantWeights.hpp"

#include "kestrane/dsp/PeakEnvelope.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::dsp {
namespace {

// How far from a bin the partial that bounds the envelope there may lie: a low voice's harmonics are
// closer than this.
constexpr double boundingHz = 100.0;
// Half the width over which the envelope is averaged an octave or more down: wider than the spacing of
// a voice's harmonics, narrower than the spacing of its formants. Less down, proportionally less.
constexpr double averagedHzPerOctaveDown = 500.0;
// The most a partial is lifted (30 dB): enough to carry a vowel's envelope across a shift, while an
// unlimited lift turns the envelope's errors into clipping.
constexpr double largestLiftDb = 30.0;
// Envelope values this far below the frame's largest (120 dB), or none at all, count as this far below.
constexpr double floorBelowLargestDb = 120.0;

int binsIn(double hertz, double binHz) { return binHz > 0.0 ? static_cast<int>(hertz / binHz) : 0; }

}  // namespace

void FormantWeights::build(const PeakEnvelope& envelope, std::span<const float> magnitudes, double binHz,
                           double ratio) {
    bins_ = static_cast<int>(std::min<std::size_t>(magnitudes.size(), maxBins));
    const int bound = binsIn(boundingHz, binHz);
    double largest = 0.0;
    for (int k = 0; k < bins_; ++k) {
        float nearby = 0.0f;
        for (int j = std::max(0, k - bound); j <= std::min(bins_ - 1, k + bound); ++j) {
            nearby = std::max(nearby, magnitudes[j]);
        }
        // Not a number (in the envelope or the magnitudes) fails every comparison and ends up at the floor.
        const double value = std::min(envelope.at(k), static_cast<double>(nearby));
        levelDb_[k] = std::isfinite(value) && value > 0.0 ? value : 0.0;
        largest = std::max(largest, levelDb_[k]);
    }
    const double floorDb = largest > 0.0 ? 20.0 * std::log10(largest) - floorBelowLargestDb : 0.0;
    runningSum_[0] = 0.0;
    for (int k = 0; k < bins_; ++k) {
        levelDb_[k] = levelDb_[k] > 0.0 ? std::max(20.0 * std::log10(levelDb_[k]), floorDb) : floorDb;
        runningSum_[k + 1] = runningSum_[k] + levelDb_[k];
    }
    const double octavesDown = ratio > 0.0 ? std::clamp(-std::log2(ratio), 0.0, 1.0) : 1.0;
    const int reach = binsIn(averagedHzPerOctaveDown * octavesDown, binHz);
    // Near the edges the average takes the bins that exist rather than padding.
    for (int k = 0; k < bins_; ++k) {
        const int from = std::max(0, k - reach);
        const int to = std::min(bins_, k + reach + 1);
        levelDb_[k] = (runningSum_[to] - runningSum_[from]) / (to - from);
    }
}

double FormantWeights::gain(int source, int target) const {
    const double liftDb = std::min(levelDb_[target] - levelDb_[source], largestLiftDb);
    return std::pow(10.0, liftDb / 20.0);
}

}  // namespace kestrane::dsp
