/*
 * Computes equal-tempered note frequencies and decides which pitch classes belong to a chord row.
 * Rows run through twelve single notes, twelve major triads and twelve minor triads.
 */
#include "kestrane/dsp/ChordTables.hpp"

#include <cmath>

namespace kestrane::dsp {
namespace {

constexpr int singleNoteRows = 12;
constexpr int majorTriadRows = 24;
constexpr int minorTriadRows = 36;
constexpr int lowestNote = 36;

std::array<std::array<double, ChordTables::octaves>, 12> makeTones() {
    std::array<std::array<double, ChordTables::octaves>, 12> tones{};
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
        for (int octave = 0; octave < ChordTables::octaves; ++octave) {
            const int note = lowestNote + pitchClass + 12 * octave;
            // Note 69 is 440 Hz; the first entry, note 36, comes to 65.41 after rounding to two
            // decimals.
            tones[pitchClass][octave] = std::round(440.0 * std::exp2((note - 69) / 12.0) * 100.0) / 100.0;
        }
    }
    return tones;
}

}  // namespace

const std::array<std::array<double, ChordTables::octaves>, 12> ChordTables::tones = makeTones();

bool ChordTables::holds(int row, int pitchClass) {
    if (row < 0 || row >= minorTriadRows) {
        return false;
    }
    // Adding 12 keeps the remainder non-negative: row 21 with pitch class 1 gives (1 - 9 + 12) %
    // 12 = 4, its major third.
    const int interval = (pitchClass - row % 12 + 12) % 12;
    if (row < singleNoteRows) {
        return interval == 0;
    }
    const int third = row < majorTriadRows ? 4 : 3;
    return interval == 0 || interval == third || interval == 7;
}

}  // namespace kestrane::dsp
