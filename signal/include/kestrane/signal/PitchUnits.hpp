#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <cmath>

namespace kestrane::signal {

// Cents relative to 440 Hz; noPitch for 0 Hz and below. The two namespaces round differently.
template <class Traits>
float hzToCents(float hz) {
    if (!(hz > 0.0f))
        return noPitch;
    if constexpr (Traits::centsByNaturalLog) {
        return static_cast<float>(std::log(static_cast<double>(hz) / 440.0) * 1200.0 / 0.6931471805599);
    } else {
        return static_cast<float>(std::log(static_cast<double>(hz * (1.0f / 440.0f))) * 1731.2340490668694);
    }
}

// Hz of a pitch in cents; 0 for noPitch.
inline float centsToHz(float cents) {
    if (cents == noPitch)
        return 0.0f;
    return static_cast<float>(440.0 * static_cast<double>(std::pow(2.0f, cents / 1200.0f)));
}

// A frame's pitch in cents, whether it is stored in cents (its status bit says so) or in Hz.
template <class Traits>
float pitchCents(const BasicFrame<Traits>& frame) {
    return (frame.flags & frameBits::pitchInCents) != 0 ? frame.pitch : hzToCents<Traits>(frame.pitch);
}

}  // namespace kestrane::signal
