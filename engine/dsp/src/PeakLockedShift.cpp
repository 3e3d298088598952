#include "kestrane/dsp/PeakLockedShift.hpp"

#include "kestrane/dsp/FormantWeights.hpp"
#include "kestrane/dsp/PhaseDeviation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::dsp {
namespace {

// Peaks this far below the frame's strongest (60 dB) are noise floor: the formant weights may lower them
// but never lift them, or an empty band fills with amplified noise.
constexpr double noiseFloorBelowPeak = 1e-3;
// A piece continues the turn of the piece that covered its target a frame earlier only when that one's
// peak was at most this far below its own (20 dB); otherwise the partial is new.
constexpr float continuedBelowPeak = 0.1f;

// A peak stands above the two bins on either side of it (the first of equal ones counts): a window's
// side lobes and the ripple of noise between partials are no peaks of their own.
bool isPeak(std::span<const float> magnitude, int k, int bins) {
    for (int side = 1; side <= 2; ++side) {
        if ((k - side >= 0 && !(magnitude[k] > magnitude[k - side])) ||
            (k + side < bins && magnitude[k] < magnitude[k + side])) {
            return false;
        }
    }
    return true;
}

// The lowest bin between two peaks.
int valleyBetween(std::span<const float> magnitude, int from, int to) {
    int lowest = from + 1;
    for (int k = from + 2; k < to; ++k) {
        if (magnitude[k] < magnitude[lowest]) {
            lowest = k;
        }
    }
    return lowest;
}

}  // namespace

int PeakLockedShift::findPeaks(std::span<const float> magnitude, int bins) {
    int count = 0;
    for (int k = 0; k < bins; ++k) {
        if (isPeak(magnitude, k, bins)) {
            peaks_[count++] = k;
        }
    }
    // A frame without a peak (not a number all over it) is one piece around its first bin.
    if (count == 0) {
        peaks_[count++] = 0;
    }
    return count;
}

void PeakLockedShift::shift(const Frame& frame, double ratio, const FormantWeights* formants, float* spectrum) {
    const int bins = static_cast<int>(std::min<std::size_t>(frame.magnitude.size(), maxBins));
    std::fill_n(spectrum, 2 * bins, 0.0f);
    std::fill_n(nextTurn_.begin(), bins, 0.0f);
    std::fill_n(nextTurnPeak_.begin(), bins, 0.0f);
    std::fill_n(strongestShare_.begin(), bins, 0.0f);
    float largest = 0.0f;
    for (int k = 0; k < bins; ++k) {
        largest = std::max(largest, frame.magnitude[k]);
    }
    const double noiseFloor = noiseFloorBelowPeak * largest;
    const double turnPerBin = twoPi * (ratio - 1.0) / std::max(frame.overlap, 1);
    const int peakCount = findPeaks(frame.magnitude, bins);
    int start = 0;
    for (int p = 0; p < peakCount; ++p) {
        const int peak = peaks_[p];
        const int last = p + 1 < peakCount ? valleyBetween(frame.magnitude, peak, peaks_[p + 1]) - 1 : bins - 1;
        const Piece piece{start, last, peak, frame.magnitude[peak]};
        start = last + 1;
        double frequency = frame.frequencyHz[peak] / frame.binHz;
        if (!std::isfinite(frequency)) {
            frequency = peak;
        }
        const double moved = std::clamp(frequency * ratio, -1.0, static_cast<double>(bins));
        const int target = static_cast<int>(std::lround(moved));
        double turn = 0.0;
        if (target >= 0 && target < bins && turnPeak_[target] >= continuedBelowPeak * piece.peakMagnitude &&
            std::isfinite(turn_[target])) {
            turn = std::remainder(turn_[target] + turnPerBin * frequency, twoPi);
        }
        double gain = formants != nullptr ? formants->gain(peak, std::clamp(target, 0, bins - 1)) : 1.0;
        if (!(piece.peakMagnitude > noiseFloor)) {
            gain = std::min(gain, 1.0);
        }
        place(frame, piece, (ratio - 1.0) * frequency, turn, gain, spectrum);
    }
    std::copy_n(nextTurn_.begin(), bins, turn_.begin());
    std::copy_n(nextTurnPeak_.begin(), bins, turnPeak_.begin());
}

// The window starts each frame rather than centring on it, so a bin's phase holds minus half a turn per
// bin the partial lies from it. A piece moved by a part of a bin is split between the two whole bins
// around where it lands, which keeps the partial's amplitude at the frame's centre and its frequency
// within the frame; moved to the nearest whole bin, each frame's partial lies up to half a bin off its
// moved frequency and the overlapping frames beat against each other at the hop rate.
void PeakLockedShift::place(const Frame& frame, const Piece& piece, double offset, double turn, double gain,
                            float* spectrum) {
    if (!std::isfinite(offset)) {
        return;
    }
    const int bins = static_cast<int>(std::min<std::size_t>(frame.magnitude.size(), maxBins));
    const int whole = static_cast<int>(std::floor(offset));
    const double part = offset - whole;
    const auto add = [&](int to, double share, double cosine, double sine) {
        if (to < 0 || to >= bins) {
            return;
        }
        spectrum[2 * to] += static_cast<float>(share * cosine);
        spectrum[2 * to + 1] += static_cast<float>(share * sine);
        if (std::abs(share) > strongestShare_[to]) {
            strongestShare_[to] = static_cast<float>(std::abs(share));
            nextTurn_[to] = static_cast<float>(turn);
            nextTurnPeak_[to] = piece.peakMagnitude;
        }
    };
    for (int k = piece.first; k <= piece.last; ++k) {
        const double share = gain * frame.magnitude[k];
        const double phase = frame.phase[k] + turn + std::numbers::pi * part;
        const double cosine = std::cos(phase);
        const double sine = std::sin(phase);
        add(k + whole, (1.0 - part) * share, cosine, sine);
        add(k + whole + 1, -part * share, cosine, sine);
    }
}

void PeakLockedShift::reset() {
    for (auto* values : {&turn_, &turnPeak_, &nextTurn_, &nextTurnPeak_, &strongestShare_}) {
        values->fill(0.0f);
    }
}

}  // namespace kestrane::dsp
