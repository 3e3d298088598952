#pragma once

#include <cstdint>

namespace kestrane::soundboard {

// Wall-clock seconds, as the library measures how long a decoded sound has gone unused. Tests give
// their own so that expiry can be shown without waiting.
class SoundClock {
public:
    virtual ~SoundClock() = default;
    // Seconds since the epoch; called on the audio thread too, so it must neither lock nor allocate.
    virtual std::int64_t nowSeconds() const = 0;
};

// The system's clock; lives for the whole program.
const SoundClock& systemSoundClock();

}  // namespace kestrane::soundboard
