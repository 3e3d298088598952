/*
 * Reads the system clock in whole seconds since its epoch and hands out one shared clock object,
 * built on the first call.
 */
#include "kestrane/soundboard/SoundClock.hpp"

#include <chrono>

namespace kestrane::soundboard {

namespace {

class SystemSoundClock final : public SoundClock {
public:
    std::int64_t nowSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

const SoundClock& systemSoundClock() {
    static const SystemSoundClock clock;
    return clock;
}

}  // namespace kestrane::soundboard
