#pragma once

#include <cstdint>
#include <random>

namespace kestrane::ai::layers {

// The random source of one network: a Mersenne Twister that every network starts from the same seed, so a
// voice draws the same values on every run, whichever other voices or threads draw at the same time.
class NetworkRandomGenerator {
public:
    // The seed the first rand() after srand(1234) gives with the Windows runtime library: voices trained
    // and checked there draw the same sequence here.
    static constexpr std::uint32_t defaultSeed = 4068;

    explicit NetworkRandomGenerator(std::uint32_t seed = defaultSeed) : engine_(seed) {}

    std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }
    // Uniform in [0, 1) from two outputs a, b: (a + b·2^32) / 2^64.
    double uniform() {
        const double a = next();
        const double b = next();
        const double u = (a + b * 4294967296.0) / 18446744073709551616.0;
        return u < 1.0 ? u : 0x1.fffffffffffffp-1;  // the sum can round up to 2^64
    }
    // 0 .. 32767, the range of the C library's rand().
    int next15Bits() { return static_cast<int>(next() >> 17); }

private:
    std::mt19937 engine_;
};

}  // namespace kestrane::ai::layers
