#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace kestrane::dsp {

// Coefficients of one second-order section (a0 is carried along but processing assumes 1).
struct SectionCoefficients {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    static constexpr SectionCoefficients identity() { return {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}; }
};

// Transposed direct-form-II memories of the four sections, for one channel. They live with the
// owner so that one design can drive several channels.
struct BiquadCascadeMemory {
    std::array<float, 4> z1{};
    std::array<float, 4> z2{};

    void clear() { *this = BiquadCascadeMemory{}; }
};

// Four single-precision second-order sections in series. Nothing is limited inside the cascade.
class BiquadCascade {
public:
    static constexpr std::size_t kSections = 4;

    // All coefficients 0: a cleared cascade outputs silence until it is designed.
    void clear();
    void setSection(std::size_t index, const SectionCoefficients& section);
    const SectionCoefficients& section(std::size_t index) const { return sections_[index]; }

    float process(float x, BiquadCascadeMemory& memory) const {
        for (std::size_t i = 0; i < kSections; ++i) {
            const SectionCoefficients& s = sections_[i];
            const float out = std::fma(s.b0, x, memory.z1[i]);
            memory.z1[i] = std::fma(-out, s.a1, std::fma(x, s.b1, memory.z2[i]));
            memory.z2[i] = std::fma(-out, s.a2, x * s.b2);
            x = out;
        }
        return x;
    }

private:
    std::array<SectionCoefficients, kSections> sections_{};
};

}  // namespace kestrane::dsp
