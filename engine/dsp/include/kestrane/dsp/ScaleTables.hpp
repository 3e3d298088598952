#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace kestrane::dsp {

// Note frequencies the pitch-correcting nodes snap to: the equal-tempered notes 36 (C2) to 95 (B6), rounded
// to three decimals and listed in ascending order. The scale rows are indexed by key (0 = C ... 11 = B); keys
// 12 to 23 repeat keys 0 to 11 so that a key parameter of 0 .. 23 needs no folding. The chromatic row keeps
// three entries that voices were tuned against (E2 82.4, D#3 155.564, F5 698.457) instead of the rounded
// rule.
struct ScaleTables {
    static constexpr int lowestNote = 36;
    static constexpr int octaves = 5;
    static constexpr int keyRows = 24;
    static constexpr std::size_t majorEntries = 7 * octaves;
    static constexpr std::size_t pentatonicEntries = 5 * octaves;
    static constexpr std::size_t chromaticEntries = 12 * octaves;

    // The value of the scale parameter of the nodes that read these tables.
    enum Scale : int { majorScale = 0, pentatonicScale = 1, chromaticScale = 2 };

    static const std::array<std::array<double, majorEntries>, keyRows> major;
    static const std::array<std::array<double, pentatonicEntries>, keyRows> majorPentatonic;
    static const std::array<double, chromaticEntries> chromatic;

    // The row a node searches: the pentatonic row of `key` for scale 1, the chromatic row for scale 2 (the key
    // does not apply), the major row of `key` for any other scale. A key outside 0 .. 23 is clamped.
    static std::span<const double> row(int scale, int key);

    // 440 x 2^((note - 69) / 12) Hz rounded to three decimals.
    static double noteFrequency(int note);
};

}  // namespace kestrane::dsp
