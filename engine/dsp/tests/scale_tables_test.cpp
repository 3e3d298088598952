// The note tables the pitch-correcting nodes snap to, checked against music theory rather than their generator.
#include "kestrane/dsp/ScaleTables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <vector>

using kestrane::dsp::ScaleTables;

namespace scale_tables_test {

// The note number closest to `frequency`, independent of the tables' own rounding.
int noteOf(double frequency) { return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(frequency / 440.0))); }

// Folds a row onto the classes 0 (C) to 11 (B), so octaves of a note collapse into one element:
// 440 Hz is note 69, and 69 % 12 gives 9, A.
std::set<int> pitchClasses(std::span<const double> row) {
    std::set<int> classes;
    for (double f : row)
        classes.insert(noteOf(f) % 12);
    return classes;
}

struct ScaleCase {
    int scale;
    // Five octaves times the number of steps, so 35 for seven steps and 25 for five.
    std::size_t entries;
    std::vector<int> steps;  // pitch classes above the key
};

const std::vector<ScaleCase> scaleCases{
    {ScaleTables::majorScale, 35, {0, 2, 4, 5, 7, 9, 11}},
    {ScaleTables::pentatonicScale, 25, {0, 2, 4, 7, 9}},
};

TEST(ScaleTables, EveryKeyRowHoldsFiveOctavesOfItsScaleInAscendingOrder) {
    for (const ScaleCase& c : scaleCases) {
        for (int key = 0; key < ScaleTables::keyRows; ++key) {
            SCOPED_TRACE(testing::Message() << "scale " << c.scale << " key " << key);
            const std::span<const double> row = ScaleTables::row(c.scale, key);
            // Fatal on a mismatch, because front() and back() below need a non-empty row.
            ASSERT_EQ(row.size(), c.entries);
            EXPECT_TRUE(std::is_sorted(row.begin(), row.end()));
            // is_sorted accepts equal neighbours; finding no adjacent pair as well makes the order
            // strictly ascending.
            EXPECT_EQ(std::adjacent_find(row.begin(), row.end()), row.end());
            std::set<int> expected;
            // Steps wrap past B: key 14 is D (2), and its step 11 lands on (2 + 11) % 12 = 1, C
            // sharp.
            for (int step : c.steps)
                expected.insert((key % 12 + step) % 12);
            EXPECT_EQ(pitchClasses(row), expected);
            // Rows are cut at C2 (36) and B6 (95) for every key, not at the key's own root. The
            // octave count below relies on this lower bound: integer division truncates toward
            // zero, so a note 35 would also fall into octave 0.
            EXPECT_GE(noteOf(row.front()), 36);
            EXPECT_LE(noteOf(row.back()), 95);
            // Each octave (C to B) holds the scale once.
            for (int octave = 0; octave < 5; ++octave) {
                const auto inOctave =
                    std::count_if(row.begin(), row.end(), [&](double f) { return (noteOf(f) - 36) / 12 == octave; });
                EXPECT_EQ(static_cast<std::size_t>(inOctave), c.steps.size());
            }
        }
    }
}

TEST(ScaleTables, KeysTwelveToTwentyThreeRepeatTheFirstTwelve) {
    for (int key = 0; key < 12; ++key) {
        EXPECT_EQ(ScaleTables::major[key], ScaleTables::major[key + 12]);
        EXPECT_EQ(ScaleTables::majorPentatonic[key], ScaleTables::majorPentatonic[key + 12]);
    }
}

TEST(ScaleTables, DMajorStartsOnCSharpTwo) {
    // The first seven values fill one octave and the eighth opens the next. It is 138.591, not
    // twice the rounded 69.296, so each entry is rounded from its own exact frequency.
    const std::vector<double> expected{69.296, 73.416, 82.407, 92.499, 97.999, 110.0, 123.471, 138.591};
    const std::span<const double> row = ScaleTables::row(ScaleTables::majorScale, 2);
    EXPECT_EQ(std::vector<double>(row.begin(), row.begin() + 8), expected);
}

TEST(ScaleTables, EntriesAreEqualTemperedFrequenciesToThreeDecimals) {
    struct Entry {
        std::span<const double> row;
        // In a scale row this is octave * notes per octave + position counted from C: A4 in C
        // major is 2 * 7 + 5 = 19, A6 in the pentatonic row 4 * 5 + 4 = 24.
        std::size_t index;
        double value;
    };
    const std::vector<Entry> entries{
        {ScaleTables::chromatic, 0, 65.406},            // C2
        {ScaleTables::chromatic, 33, 440.0},            // A4
        {ScaleTables::chromatic, 59, 1975.533},         // B6
        {ScaleTables::major[0], 19, 440.0},             // A4 in C major
        {ScaleTables::major[0], 20, 493.883},           // B4
        {ScaleTables::major[0], 21, 523.251},           // C5
        {ScaleTables::major[0], 18, 391.995},           // G4
        {ScaleTables::major[0], 17, 349.228},           // F4
        {ScaleTables::majorPentatonic[0], 24, 1760.0},  // A6
    };
    for (const Entry& e : entries)
        EXPECT_EQ(e.row[e.index], e.value) << "index " << e.index;
    for (std::size_t i = 0; i < ScaleTables::chromatic.size(); ++i) {
        const double exact = 440.0 * std::pow(2.0, (static_cast<double>(i) + 36.0 - 69.0) / 12.0);
        // Rounding to three decimals needs only 0.0005; the wider tolerance admits the chromatic
        // entry 82.4, which lies about 0.0069 below the exact 82.4069.
        EXPECT_NEAR(ScaleTables::chromatic[i], exact, 0.0075) << "note " << i + 36;
    }
}

TEST(ScaleTables, ChromaticRowKeepsItsThreeOddEntriesWhileTheScalesHoldTheRoundedOnes) {
    EXPECT_EQ(ScaleTables::chromatic[40 - 36], 82.4);
    EXPECT_EQ(ScaleTables::chromatic[51 - 36], 155.564);
    EXPECT_EQ(ScaleTables::chromatic[77 - 36], 698.457);
    EXPECT_EQ(ScaleTables::major[0][2], 82.407);           // E2 in C major
    EXPECT_EQ(ScaleTables::major[0][3 * 7 + 3], 698.456);  // F5 in C major
    // The E-flat row also starts at C, so D sharp is its third entry per octave, after C and D.
    EXPECT_EQ(ScaleTables::major[3][7 + 2], 155.563);      // D#3 in E-flat major
    // Every other chromatic entry follows the rounding rule.
    int odd = 0;
    for (std::size_t i = 0; i < ScaleTables::chromatic.size(); ++i) {
        // Exact comparison on purpose: a tolerance would hide differences of 0.001 such as 155.564
        // against 155.563.
        if (ScaleTables::chromatic[i] != ScaleTables::noteFrequency(36 + static_cast<int>(i)))
            ++odd;
    }
    EXPECT_EQ(odd, 3);
}

TEST(ScaleTables, RowSelectsByScaleAndClampsTheKey) {
    // Comparing data pointers shows which stored row was chosen; values could not tell key 23 from
    // key 11, whose rows are equal. The chromatic scale has a single row, whatever the key.
    EXPECT_EQ(ScaleTables::row(ScaleTables::chromaticScale, 5).data(), ScaleTables::chromatic.data());
    EXPECT_EQ(ScaleTables::row(ScaleTables::pentatonicScale, 7).data(), ScaleTables::majorPentatonic[7].data());
    // An unknown scale number falls back to major and still honours the key.
    EXPECT_EQ(ScaleTables::row(9, 4).data(), ScaleTables::major[4].data());
    EXPECT_EQ(ScaleTables::row(ScaleTables::majorScale, -3).data(), ScaleTables::major[0].data());
    // Keys are clamped, not wrapped: 99 gives row 23, where 99 % 12 would give 3.
    EXPECT_EQ(ScaleTables::row(ScaleTables::majorScale, 99).data(), ScaleTables::major[23].data());
}

}  // namespace scale_tables_test
