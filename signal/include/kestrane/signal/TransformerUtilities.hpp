#pragma once

#include "kestrane/signal/Frame.hpp"

#include <array>
#include <cstdint>

namespace kestrane::signal {

// The nearest degree of a scale (semitones within the octave; the first 8 - selector of the seven, at least
// one), in cents relative to 440 Hz. A degree of the next octave counts too, and ties keep the earlier one.
double snapToScale(double cents, const std::array<std::int32_t, 7>& degrees, int selector);

// An angle in [0, 2π) (an exact negative multiple of 2π gives 2π).
double wrapPhase(double angle);

// A frame's pitch in Hz (0 for a frame in cents without a pitch).
template <class Traits>
float pitchHz(const BasicFrame<Traits>& frame);

}  // namespace kestrane::signal
