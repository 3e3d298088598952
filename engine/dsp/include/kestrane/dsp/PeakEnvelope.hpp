#pragma once

#include <array>
#include <span>

namespace kestrane::dsp {

// A coarse spectral envelope of one frame: straight lines between its strongest peaks and the two edge
// bins. Shifting bins by a ratio and weighting them by envelope(target) / envelope(source) keeps the
// formants where they were while the harmonics move.
class PeakEnvelope {
public:
    static constexpr int maxBins = 2049;
    static constexpr int maxPoints = 200;

    // Builds the envelope over magnitudes (at most maxBins) from at most `points` points (clamped to
    // [2, maxPoints]): the edges, then the largest remaining peak again and again, each taking its
    // neighbourhood of (bins / points) / 2 bins on either side out of the search.
    void build(std::span<const float> magnitudes, int points);

    double at(int bin) const { return envelope_[bin]; }

private:
    std::array<double, maxBins> envelope_{};
    std::array<double, maxBins> magnitudes_{};
    std::array<double, maxBins> scratch_{};
    std::array<int, maxPoints> points_{};
};

}  // namespace kestrane::dsp
