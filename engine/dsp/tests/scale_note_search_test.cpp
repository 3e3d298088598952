// How pitch correctors pick their note from a scale row.
#include "kestrane/dsp/ScaleNoteSearch.hpp"
#include "kestrane/dsp/ScaleTables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

using namespace kestrane::dsp;

namespace scale_note_search_test {

const std::span<const double> cMajor = ScaleTables::major[0];
constexpr std::array<double, 3> small{100.0, 200.0, 300.0};

TEST(ScaleNoteSearch, NearestNoteTakesTheStepOffsetInItsDirection) {
    struct Case {
        std::span<const double> row;
        double x;
        int step, direction;
        double expected;
    };
    const std::vector<Case> cases{
        {cMajor, 450.0, 0, awayFromInput, 440.0},
        {cMajor, 466.0, 0, awayFromInput, 440.0},    // A4 is 26 Hz away, B4 28
        {cMajor, 460.0, 0, upward, 440.0},           // no offset: every direction gives the nearest
        {cMajor, 460.0, 1, awayFromInput, 391.995},  // one step beyond A4, away from the input
        {cMajor, 460.0, 1, upward, 493.883},
        {cMajor, 460.0, 1, downward, 391.995},
        {cMajor, 480.0, 1, awayFromInput, 523.251},  // B4 nearer: one step above it
        {cMajor, 480.0, 2, downward, 391.995},
        {small, 150.0, 0, awayFromInput, 200.0},  // a tie goes up
        {small, 200.0, 0, awayFromInput, 200.0},  // on an entry
        {small, 200.0, 1, downward, 100.0},
        {small, 200.0, 1, upward, 300.0},
        {small, 50.0, 0, awayFromInput, 100.0},    // below the row: only an upper neighbour
        {small, 50.0, 1, downward, 100.0},         // moves stop at the row's ends
        {small, 1000.0, 0, awayFromInput, 300.0},  // above the row: only a lower neighbour
        {small, 300.0, 2, upward, 300.0},
        {small, 1000.0, 2, downward, 100.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestScaleNote(c.row, c.x, c.step, c.direction, 0), c.expected)
            << c.x << " step " << c.step << " direction " << c.direction;
    }
}

TEST(ScaleNoteSearch, DegreeLockKeepsOneEntryPerOctave) {
    struct Case {
        double x;
        int direction, degree;
        double expected;
    };
    const std::vector<Case> cases{
        {300.0, upward, 3, 329.628},  // E4
        {300.0, awayFromInput, 3, 329.628},
        {300.0, downward, 3, 164.814},  // E3
        {1100.0, upward, 1, 0.0},       // nothing above C6: no note
        {60.0, downward, 1, 0.0},       // nothing below C2
        {1100.0, awayFromInput, 1, 1046.502},
        {2000.0, awayFromInput, 99, 1975.533},  // the degree is limited to the octave: B
        {98.0, awayFromInput, -4, 65.406},      // and at least 1: C
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestScaleNote(cMajor, c.x, 0, c.direction, c.degree), c.expected) << c.x << " degree " << c.degree;
    }
    // Equally near candidates: the lower octave wins.
    constexpr std::array<double, 10> twoPerOctave{100, 150, 200, 250, 300, 350, 400, 450, 500, 550};
    EXPECT_EQ(nearestScaleNote(twoPerOctave, 250.0, 0, awayFromInput, 1), 200.0);
}

TEST(ScaleNoteSearch, IntervalNoteCountsTableStepsFromTheFixedNote) {
    struct Case {
        double fixed;
        int interval, direction;
        double expected;
    };
    const std::vector<Case> cases{
        {440.0, 1, awayFromInput, 440.0},
        {440.0, 3, awayFromInput, 523.251},
        {440.0, 3, upward, 523.251},
        {440.0, 3, downward, 349.228},
        {1975.533, 3, awayFromInput, 1174.659},  // past the end: back by seven
                                                 // entries
        {65.406, 3, downward, 110.0},            // before the start: forward by seven
        {440.0004, 2, awayFromInput, 493.883},   // within 0.001 counts as the entry
        {441.0, 1, awayFromInput, 65.406},       // no such entry: stays inside the row
        {441.0, 8, downward, 65.406},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intervalNote(cMajor, c.fixed, c.interval, c.direction), c.expected)
            << c.fixed << " interval " << c.interval << " direction " << c.direction;
    }
}

}  // namespace scale_note_search_test
