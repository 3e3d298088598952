#pragma once

// The classic cookbook responses (1 low-pass, 2 high-pass, 3 band-pass, 4 notch, 5 peaking, 6 low shelf,
// 7 high shelf, 8 all-pass) in the precision a filter designs in. Filters differ in how they get the
// bandwidth term alpha and the shelves' slope term, so both come in ready-made.

#include <cmath>
#include <optional>

namespace kestrane::dsp {

template <class Real>
struct NormalisedBiquad {
    Real b0, b1, b2, a1, a2;
};

// `A` is 10^(gain/40), `c` the cosine of the normalised frequency, `shelfTerm` 2·sqrt(A)·alpha for the
// textbook shelves. Nothing for a type outside 1 to 8.
template <class Real>
std::optional<NormalisedBiquad<Real>> designCookbook(int type, Real A, Real alpha, Real c, Real shelfTerm) {
    Real b0, b1, b2, a0, a1, a2;
    switch (type) {
        case 1:
            b0 = (1 - c) / 2;
            b1 = 1 - c;
            b2 = (1 - c) / 2;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case 2:
            b0 = (1 + c) / 2;
            b1 = -(1 + c);
            b2 = (1 + c) / 2;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case 3:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case 4:
            b0 = 1;
            b1 = -2 * c;
            b2 = 1;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case 5:
            b0 = 1 + alpha * A;
            b1 = -2 * c;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a1 = -2 * c;
            a2 = 1 - alpha / A;
            break;
        case 6:
            b0 = A * ((A + 1) - (A - 1) * c + shelfTerm);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - shelfTerm);
            a0 = (A + 1) + (A - 1) * c + shelfTerm;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - shelfTerm;
            break;
        case 7:
            b0 = A * ((A + 1) + (A - 1) * c + shelfTerm);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - shelfTerm);
            a0 = (A + 1) - (A - 1) * c + shelfTerm;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - shelfTerm;
            break;
        case 8:
            b0 = 1 - alpha;
            b1 = -2 * c;
            b2 = 1 + alpha;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        default: return std::nullopt;
    }
    const Real scale = 1 / a0;
    return NormalisedBiquad<Real>{b0 * scale, b1 * scale, b2 * scale, a1 * scale, a2 * scale};
}

}  // namespace kestrane::dsp
