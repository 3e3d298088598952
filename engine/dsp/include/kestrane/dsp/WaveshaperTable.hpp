#pragma once

#include <array>
#include <cstddef>

namespace kestrane::dsp {

// A transfer curve sampled at 2049 points over the input range -1 .. 1 (entry k belongs to k / 1024 - 1),
// read with linear interpolation. Inputs beyond the range read the end values.
class WaveshaperTable {
public:
    static constexpr int centre = 1024;
    static constexpr std::size_t size = 2 * centre + 1;

    // The curve's output for `input` times `drive`.
    float lookup(float input, float drive) const;
    // The input that entry k stands for.
    static float inputAt(int k) { return static_cast<float>(k) * (1.0f / centre) - 1.0f; }
    // Fills the negative half from the positive one by odd symmetry.
    void mirrorNegativeHalf();

    std::array<float, size> values{};
};

}  // namespace kestrane::dsp
