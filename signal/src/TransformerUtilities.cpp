/*
 * Maps a pitch to the nearest note of a scale, reduces an angle to one turn and reads a frame's
 * pitch in hertz, with no state kept between calls.
 */
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

// A larger selector leaves fewer degrees in play: 1 keeps seven, 5 keeps three. Testing each
// degree an octave up as well lets 1100 cents reach the next octave's root at 1200.
double snapToScale(double cents, const std::array<std::int32_t, 7>& degrees, int selector) {
    const int used = std::clamp(8 - selector, 1, 7);
    const double octaveBase = std::trunc(std::floor(static_cast<float>(cents) / 1200.0f) * 1200.0);
    const double withinOctave = cents - octaveBase;
    int best = degrees[0];
    double bestDistance = 1200.0;
    for (int i = 0; i < used; ++i) {
        for (const int candidate : {degrees[i], degrees[i] + 12}) {
            const double distance = std::abs(withinOctave - 100.0 * candidate);
            if (distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
    }
    return 100.0 * best + octaveBase;
}

double wrapPhase(double angle) {
    constexpr double turn = 2.0 * std::numbers::pi;
    if (angle >= 0.0 && angle < turn)
        return angle;
    const double turns = std::trunc(angle / turn);
    if (angle >= turn)
        return angle - turns * turn;
    return angle - turns * turn + turn;
}

template <class Traits>
float pitchHz(const BasicFrame<Traits>& frame) {
    if ((frame.flags & frameBits::pitchInCents) == 0)
        return frame.pitch;
    // The marker must be caught before the power; 0 Hz then means unvoiced to callers.
    if (frame.pitch == noPitch)
        return 0.0f;
    return std::pow(2.0f, frame.pitch * 0.00083333335f) * 440.0f;
}

template float pitchHz<TransRTTraits>(const BasicFrame<TransRTTraits>&);
template float pitchHz<F0RTTraits>(const BasicFrame<F0RTTraits>&);

}  // namespace kestrane::signal
