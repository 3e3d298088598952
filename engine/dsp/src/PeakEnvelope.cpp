#include "kestrane/dsp/PeakEnvelope.hpp"

#include <algorithm>

namespace kestrane::dsp {
namespace {

// The first bin of the largest value, or -1 when every value is 0 (or not a number).
int strongestBin(std::span<const double> values) {
    int best = -1;
    double largest = 0.0;
    for (int bin = 0; bin < static_cast<int>(values.size()); ++bin) {
        if (values[bin] > largest) {
            largest = values[bin];
            best = bin;
        }
    }
    return best;
}

}  // namespace

void PeakEnvelope::build(std::span<const float> magnitudes, int points) {
    const int bins = static_cast<int>(std::min<std::size_t>(magnitudes.size(), maxBins));
    if (bins == 0) {
        return;
    }
    points = std::clamp(points, 2, maxPoints);
    std::copy_n(magnitudes.begin(), bins, magnitudes_.begin());
    std::copy_n(magnitudes_.begin(), bins, scratch_.begin());
    const int reach = static_cast<int>(static_cast<float>(bins) / static_cast<float>(points) * 0.5f);
    int count = 0;
    points_[count++] = 0;
    points_[count++] = bins - 1;
    while (count < points) {
        const int peak = strongestBin(std::span<const double>(scratch_.data(), bins));
        if (peak < 0) {
            break;
        }
        points_[count++] = peak;
        std::fill(scratch_.begin() + std::max(0, peak - reach), scratch_.begin() + std::min(bins, peak + reach + 1),
                  0.0);
    }
    std::sort(points_.begin(), points_.begin() + count);
    for (int p = 0; p + 1 < count; ++p) {
        const int from = points_[p];
        const int to = points_[p + 1];
        if (from == to) {
            continue;
        }
        const double fromValue = magnitudes_[from];
        const double rise = magnitudes_[to] - fromValue;
        for (int bin = from; bin <= to; ++bin) {
            envelope_[bin] = fromValue + (bin - from) * rise / (to - from);
        }
    }
    if (bins == 1) {
        envelope_[0] = magnitudes_[0];
    }
}

}  // namespace kestrane::dsp
