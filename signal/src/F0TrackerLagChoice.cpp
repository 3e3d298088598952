// The autocorrelation of the flattened spectrum over frequency lag and the choice of the lag whose
// harmonic comb fits best.
#include "kestrane/signal/F0Tracker.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

namespace {

// The nearest valley below and above a lag: a strict local minimum; R[0] and R[limit] when there is none.
struct Valleys {
    // Both fields hold correlation heights, not lags.
    float left;
    float right;
};

// Walks outward from the lag one step at a time on each side. The walk to the right reads r[last +
// 1], so the array must be filled up to that index. A flat-bottomed dip is passed over, because
// both neighbours must be strictly higher.
Valleys valleysAround(const float* r, int lag, int last) {
    int j = lag - 1;
    while (j >= 1 && !(r[j] < r[j + 1] && r[j] < r[j - 1]))
        --j;
    const float left = r[std::max(j, 0)];
    j = lag + 1;
    while (j <= last && !(r[j] < r[j + 1] && r[j] < r[j - 1]))
        ++j;
    return {left, r[std::min(j, last + 1)]};
}

// Reads both neighbours, so j must be at least 1. Two equal values at the top make no peak.
bool strictPeak(const float* r, int j) { return r[j] > r[j - 1] && r[j] > r[j + 1]; }

// A peak more than 10 % higher within one and a half times the lag: the lag is a sub-multiple, not the comb.
bool higherPeakAfter(const float* r, int lag, int last) {
    // A lag of 40 is compared with peaks up to 60; the cap at last keeps strictPeak from reading
    // beyond r[last + 1].
    const int end = std::min(last, static_cast<int>(1.5 * lag));
    for (int j = lag + 1; j <= end; ++j) {
        if (strictPeak(r, j) && r[j] > 1.1f * r[lag])
            return true;
    }
    return false;
}

// One side is enough: a peak of 0.6 passes when either valley lies below 0.54. The height must be
// positive, which the level tests in chooseLag ensure before they get here.
bool clearValley(const Valleys& v, float height) { return v.left / height < 0.9f || v.right / height < 0.9f; }

}  // namespace

// Squares the spectrum of the mirrored, tapered input and transforms it back, which gives the
// autocorrelation without a sum per lag. correlation_ needs room for 2 * bins values; chooseLag
// and judgeVoicing read the result from there.
template <class Traits>
void BasicF0Tracker<Traits>::autocorrelate(int bins, int limit) {
    float* w = correlation_.data();
    const int size = 2 * bins;
    std::copy_n(flat_.begin(), bins, w);
    // With 4 bins, w[7], w[6] and w[5] repeat w[1], w[2] and w[3]. The middle element has no
    // partner and takes its neighbour's value below.
    for (int j = 1; j < bins; ++j)
        w[size - j] = w[j];
    w[bins] = w[bins - 1];
    for (int j = 1; j < bins; ++j) {
        w[j] *= taper_[j];
        w[size - j] *= taper_[j];
    }
    plainAnalyser_.forwardFft(w, size);
    // Slots 0 and 1 each hold a purely real value, DC and Nyquist, so they stay out of this loop
    // and are squared on their own.
    for (int k = 1; k < bins; ++k) {
        w[2 * k] = w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1];
        w[2 * k + 1] = 0.0f;
    }
    w[0] *= w[0];
    w[1] *= w[1];
    plainAnalyser_.inverseFft(w, size);
    // The maximum is taken over the searched lags, at least one of them, while all bins are scaled
    // by it. A peak of 0 leaves the values as they are instead of dividing by zero.
    const float peak = std::max(0.0f, *std::max_element(w, w + std::max(limit, 1)));
    if (peak > 0.0f) {
        for (int j = 0; j < bins; ++j)
            w[j] /= peak;
    }
}

template <class Traits>
typename BasicF0Tracker<Traits>::LagChoice BasicF0Tracker<Traits>::chooseLag(Frame& frame, Frame* previous, int bins,
                                                                             int limit, float nyquist, float at) {
    const float* r = correlation_.data();
    const int last = limit - 1;
    // Turns a frequency into a lag: 80 Hz with a Nyquist of 8000 Hz and 1000 bins is lag 10. The
    // 1e-8 keeps a product just under a whole number from being floored one too low.
    const int lagMin = std::max(
        0, static_cast<int>(std::floor(static_cast<double>(parameters_.getParameter(12, at) / nyquist * bins) + 1e-8)));
    const int lagMax = std::min(
        limit,
        static_cast<int>(std::floor(static_cast<double>(parameters_.getParameter(14, at) / nyquist * bins) + 1e-8)) +
            1);
    // Corresponds to 30 Hz: with 1024 bins up to 8000 Hz that is 3.84, hence 3. It may not go
    // below 2, because the shoulder test reads r[l - 2].
    const int shortest = std::max(2, static_cast<int>(15.0f / nyquist * 2.0f * bins));

    // The highest peak over all usable lags, whatever the allowed pitch range. It is the yardstick
    // for the level tests below.
    int globalLag = 0;
    float globalValue = 0.0f;
    for (int j = shortest; j <= limit - 2; ++j) {
        if (strictPeak(r, j) && r[j] > globalValue) {
            globalLag = j;
            globalValue = r[j];
        }
    }
    LagChoice choice;
    choice.force = parameters_.getParameter(64, at) != 0.0f;
    const bool force = choice.force;
    const bool softShoulders = mode_ == 4 || mode_ == 5;

    int lag = 0;
    // Stopping before limit - 2 keeps r[l + 2] among the searched lags.
    for (int l = std::max(lagMin, shortest); l < std::min(lagMax, limit - 2); ++l) {
        // With a global peak of 0.8 a candidate needs more than 0.456. If that peak sits at lag 8,
        // candidates beyond lag 24 already pass above 0.28. Force waives the level but not the
        // peak shape.
        const bool level =
            force || (l > 0.1 * globalLag && (r[l] > 0.57f * globalValue ||
                                              (globalLag < 10 && l > 3 * globalLag && r[l] > 0.35f * globalValue)));
        if (!level || !strictPeak(r, l))
            continue;
        const bool shoulders =
            softShoulders ? r[l] >= r[l - 2] && r[l + 1] >= r[l + 2] : r[l] > r[l - 2] && r[l + 1] > r[l + 2];
        if (!shoulders)
            continue;
        const bool accepted = force || (!higherPeakAfter(r, l, last) && clearValley(valleysAround(r, l, last), r[l]));
        if (!accepted)
            continue;
        // Without bestPeak_ the shortest accepted lag wins. With it the scan goes on, and a later
        // peak must be 20 % higher to replace the current one: 0.5 gives way only above 0.6.
        if (!bestPeak_) {
            lag = l;
            break;
        }
        if (lag == 0 || r[l] > 1.2f * r[lag])
            lag = l;
    }
    if (lag > 0 && r[lag] < 0.05f)
        lag = 0;

    // Looks for a peak at twice the wanted lag when the direct search found none. A hit at 50 is
    // reported as the pitch of lag 25.
    bool halve = false;
    if (bestPeak_ && lag == 0) {
        for (int g = std::max(2 * lagMin, shortest); g < std::min(limit - 2, 2 * lagMax); ++g) {
            if (!(g > 0.2 * globalLag || r[g] > 0.6 * globalValue))
                continue;
            if (!(r[g] > 0.5 * globalValue && r[g] > r[g - 1] && r[g] > r[g + 1] && r[g] > r[g - 2] && r[g] > r[g + 2]))
                continue;
            if (higherPeakAfter(r, g, last))
                continue;
            if (clearValley(valleysAround(r, g, last), r[g])) {
                lag = g;
                halve = true;
                break;
            }
        }
    }

    // A stable recent pitch pulls the estimate to the strongest peak near its lag.
    const int pairs = frameIndex_ == 5 ? 5 : 2;
    // previous is read only when frameIndex_ is not 0, so index 0 needs no previous frame.
    if (!bestPeak_ && !halve && voicedRun_ >= pairs && (frameIndex_ == 0 || previous->pitch > noPitch) &&
        historyStable(pairs)) {
        const double q = pitchHistory_.back() / nyquist * bins;
        // A recent pitch at lag 40 gives a search from 32 to 50.
        const int lo = std::max(lagMin, std::max(1, static_cast<int>(0.8 * q)));
        const int hi = std::min({static_cast<int>(1.25 * q + 0.5), last, lagMax});
        // With no lag accepted so far this refers to r[0], so a stable history can still supply a
        // pitch that the search above did not find.
        const float floorValue = 0.3f * r[lag];
        int best = 0;
        for (int j = lo; j <= hi; ++j) {
            if (strictPeak(r, j) && r[j] > floorValue && (best == 0 || r[j] > r[best]))
                best = j;
        }
        if (best > 0)
            lag = best;
    }

    // The flag is raised without a pitch too; the value 0 then says that none was found.
    frame.flags |= frameBits::pitch;
    frame.pitch = 0.0f;
    if (lag >= 1) {
        // The vertex of a parabola through the three points gives a fractional lag: heights 0.5,
        // 0.8 and 0.6 around lag 40 give 40.1. Three values on a straight line make den 0 and
        // leave the lag unrefined.
        const float below = r[lag - 1], centre = r[lag], above = r[lag + 1];
        const float den = below - 2.0f * centre + above;
        float refined = lag + (den != 0.0f ? (below - above) * 0.5f / den : 0.0f);
        if (halve)
            refined *= 0.5f;
        frame.pitch = refined / bins * nyquist;
    }
    // The whole-number lag is passed on unhalved, since judgeVoicing measures the peak that is
    // really in the correlation.
    choice.lag = lag;
    return choice;
}

// The template bodies live in this source file, so each traits type must be instantiated here for
// other files to link against them.
template void BasicF0Tracker<TransRTTraits>::autocorrelate(int, int);
template void BasicF0Tracker<F0RTTraits>::autocorrelate(int, int);
template BasicF0Tracker<TransRTTraits>::LagChoice BasicF0Tracker<TransRTTraits>::chooseLag(Frame&, Frame*, int, int,
                                                                                           float, float);
template BasicF0Tracker<F0RTTraits>::LagChoice BasicF0Tracker<F0RTTraits>::chooseLag(Frame&, Frame*, int, int, float,
                                                                                     float);

}  // namespace kestrane::signal
