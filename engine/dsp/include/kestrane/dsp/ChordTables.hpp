#pragma once

#include <array>

namespace kestrane::dsp {

// The chords a chord-following node snaps to, by row: 0-11 the single pitch class (C to B), 12-23 the
// major and 24-35 the minor triad on root C to B; rows 36 to 148 hold no pitch class.
struct ChordTables {
    static constexpr int rows = 149;
    static constexpr int octaves = 7;

    // Whether the chord of that row holds the pitch class (0 = C).
    static bool holds(int row, int pitchClass);

    // The equal-tempered frequency of the pitch class in octaves 2 to 8 (note 36 + pitch class + 12 x
    // octave), rounded to two decimals.
    static const std::array<std::array<double, octaves>, 12> tones;
};

}  // namespace kestrane::dsp
