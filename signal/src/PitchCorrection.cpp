/*
 * Repairs or silences implausible pitch jumps in a window of five frames, in place, where 0 Hz or
 * less means unvoiced. `correctFiveFrames` runs its rules in a fixed order and each one sees the
 * edits of those before it, so reordering them changes results. Jumps are measured in cents and
 * repaired by interpolating between trusted neighbours, or else silenced. The force flag keeps the
 * interpolations but turns off most of the silencing.
 */
#include "kestrane/signal/PitchCorrection.hpp"

#include "kestrane/signal/PitchUnits.hpp"

#include <cmath>

namespace kestrane::signal {

namespace {

// The window in both units; every change keeps the two in step.
template <class Traits>
struct PitchWindow {
    // A reference to the caller's array, so edits show there at once. Writing to it directly
    // leaves `cents` stale.
    std::array<float, 5>& hz;
    std::array<float, 5> cents{};

    explicit PitchWindow(std::array<float, 5>& values) : hz(values) {
        for (int k = 0; k < 5; ++k)
            cents[k] = hzToCents<Traits>(hz[k]);
    }
    // Frames are numbered 1..5 as in the window's description; index 0 of the arrays is frame 1.
    float c(int frame) const { return cents[frame - 1]; }
    float f(int frame) const { return hz[frame - 1]; }
    bool voiced(int frame) const { return hz[frame - 1] > 0.0f; }
    float d(int a, int b) const { return std::fabs(c(a) - c(b)); }
    void setCents(int frame, float value) {
        cents[frame - 1] = value;
        hz[frame - 1] = centsToHz(value);
    }
    void setHz(int frame, float value) {
        hz[frame - 1] = value;
        cents[frame - 1] = hzToCents<Traits>(value);
    }
    void zero(int frame) {
        hz[frame - 1] = 0.0f;
        cents[frame - 1] = noPitch;
    }
    bool allVoiced(int first, int last) const {
        for (int k = first; k <= last; ++k)
            if (!voiced(k))
                return false;
        return true;
    }
};

// Tries three outcomes in order. A jump of about an octave out and back takes the mean of its
// neighbours: cents 2400, 1200, 2400 in frames 2 to 4 make frame 3 2400. If the start is steady
// and frame 5 returns to within 100 cents of frame 2, frames 3 and 4 are interpolated between
// those two. Otherwise both are silenced, unless `force` is set.
template <class Traits>
void repairFrameThree(PitchWindow<Traits>& w, float limit, float oneThird, float twoThirds, bool force) {
    const float g1 = w.d(2, 1), g2 = w.d(3, 2), g3 = w.d(4, 3), gw = w.d(5, 2);
    if (g2 > 1050 && g2 < 1350 && g3 > 1050 && g3 < 1350) {
        w.setCents(3, 0.5f * w.c(4) + 0.5f * w.c(2));
    } else if (g1 < limit && gw < 100) {
        w.setCents(3, oneThird);
        w.setCents(4, twoThirds);
    } else if (!force) {
        w.zero(3);
        w.zero(4);
    }
}

// At most one of the two halves acts, since the onset needs frame 1 unvoiced and the offset needs
// it voiced. In the onset chain the first match wins: distances of 600, 200 and 400 pass the
// earlier tests and reach the last, which silences frame 2 alone.
template <class Traits>
void silenceOnsetAndOffset(PitchWindow<Traits>& w) {
    // Onset after silence.
    if (!w.voiced(1) && w.allVoiced(2, 5)) {
        const float a = w.d(3, 2), b = w.d(4, 3), e = w.d(5, 4);
        if ((a < 200 && b < 200 && e > 300 && e < 1100) || (a > 400 && b < 100 && e > 700) ||
            (a > 300 && b > 300 && e < 100)) {
            w.zero(2);
            w.zero(3);
        } else if (a > 1800 && b > 1800) {
            w.zero(2);
        } else if (a < 100 && ((b > 300 && e > 300) || (b > 500 && e < 200))) {
            w.zero(2);
        } else if (a > 300 && b > 300 && e > 300) {
            w.zero(2);
            w.zero(3);
        } else if (a > 500) {
            w.zero(2);
        }
    }

    // Offset before silence.
    if (w.allVoiced(1, 4) && !w.voiced(5)) {
        const float p = w.d(2, 1), q = w.d(3, 2), r = w.d(4, 2), s = w.d(4, 3);
        if ((p < 200 && q > 200 && s > 300) || (p < 300 && q > 300 && r > 300)) {
            w.zero(3);
            w.zero(4);
        } else if (s > 300) {
            w.zero(4);
            if (p > 300 && r > 300) {
                w.zero(2);
                w.zero(3);
            }
        }
    }
}

// Voiced islands too short to be speech; the first rule yields to the force flag.
template <class Traits>
void silenceVoicedIslands(std::array<float, 5>& hz, bool force) {
    // Reads `hz` afresh on every call, so each rule below sees what the previous one silenced.
    const auto v = [&](int frame) { return hz[frame - 1] > 0.0f; };
    if (!force && !v(1) && v(2) && v(3) && !v(4) && !v(5)) {
        hz[1] = hz[2] = 0.0f;
    }
    if (!v(1) && v(2) && v(3) && v(4) && !v(5))
        hz[1] = hz[2] = hz[3] = 0.0f;
    if (!v(1) && v(2) && v(3) && !v(4) && v(5))
        hz[1] = hz[2] = 0.0f;
    if (!v(1) && v(2) && !v(3))
        hz[1] = 0.0f;
}

}  // namespace

template <class Traits>
void correctFiveFrames(std::array<float, 5>& hz, bool force) {
    PitchWindow<Traits> w(hz);
    // Meaningful only while frames 2 and 5 are voiced; the rules that use these two values first
    // check `allVoiced(1, 5)`.
    const float oneThird = 0.33f * w.c(5) + 0.66f * w.c(2);
    const float twoThirds = 0.66f * w.c(5) + 0.33f * w.c(2);

    // Leading outlier after silence.
    if (!force && !w.voiced(1) && w.allVoiced(2, 5)) {
        const float a = w.d(3, 2), b = w.d(4, 3), e = w.d(5, 4);
        if ((a > 400 && b < 300 && e < 300) || (a > 300 && b < 100 && e < 100))
            w.zero(2);
    }

    if (w.allVoiced(1, 5)) {
        // Frame 3 dips or peaks away from both neighbours.
        if (w.c(3) < w.c(2) - 300 && w.c(4) > w.c(3) + 300)
            repairFrameThree(w, 150.0f, oneThird, twoThirds, force);
        // If the call above silenced frames 3 and 4, both now hold `noPitch`, so their difference
        // passes neither this test nor the one for 700 cents below.
        if ((w.c(3) < w.c(2) - 300 && w.c(4) > w.c(3) + 300) || (w.c(3) > w.c(2) + 300 && w.c(4) < w.c(3) - 300)) {
            repairFrameThree(w, 100.0f, oneThird, twoThirds, force);
        }
        // Catches an outlier that `force` left standing: cents 0, 0, 800, 0, 200 pull frame 3 half
        // way, to 400.
        if (w.d(2, 1) < 300 && w.d(5, 4) < 300 && w.d(3, 2) > 700 && w.d(4, 3) > 700 && w.d(4, 2) < 700) {
            w.setCents(3, 0.5f * w.c(3) + 0.5f * w.c(2));
        }
    }

    // Frames 3 and 4 an octave off together.
    if (w.allVoiced(1, 5) && w.d(2, 1) < 200 && w.d(3, 2) > 1000 && w.d(3, 2) < 1350 && w.d(4, 3) < 200 &&
        w.d(5, 4) > 1000 && w.d(5, 4) < 1350 && w.d(5, 2) < 200) {
        w.setCents(3, oneThird);
        w.setCents(4, twoThirds);
    }

    // A large jump at frame 3.
    if (w.allVoiced(1, 5)) {
        const float b = w.d(3, 2), e = w.d(4, 3);
        if (b > 1300 && e < 200 && w.d(5, 4) > 1300 && w.d(5, 2) < 200) {
            const float f2 = w.f(2), f5 = w.f(5);
            w.setHz(3, 0.33f * f5 + 0.66f * f2);
            w.setHz(4, 0.66f * f5 + 0.33f * f2);
        } else if (b > 1300 && e > 1300 && w.d(4, 2) < 200) {
            w.setHz(3, 0.5f * w.f(4) + 0.5f * w.f(2));
        } else if (b > 1400 && !force) {
            w.zero(2);
            w.zero(3);
        }
    }

    // Frame 4 far from a steady start.
    if (w.allVoiced(1, 5) && w.d(2, 1) < 100 && w.d(3, 2) < 100 && w.d(4, 3) > 1800 && !force)
        w.zero(4);
    if (!force)
        silenceOnsetAndOffset(w);
    // Has to come last, because it writes `hz` without updating the cents held in `w`.
    silenceVoicedIslands<Traits>(hz, force);
}

template void correctFiveFrames<TransRTTraits>(std::array<float, 5>&, bool);
template void correctFiveFrames<F0RTTraits>(std::array<float, 5>&, bool);

}  // namespace kestrane::signal
