#pragma once

#include <span>

namespace kestrane::dsp {

// How a pitch-correcting node picks its target from a row of ScaleTables.
enum ScaleDirection : int {
    awayFromInput = 0,  // the nearest note, then further away from the input by the step offset
    downward = 1,
    upward = 2,
};

// The note of the ascending `row` a frequency `x` is pulled to.
// - `degree` 0: the nearest entry (ties go up), moved `stepOffset` entries: below it for `downward`, above
//   it for `upward`, further away from x otherwise; the move stops at the row's ends. A frequency below the
//   first entry or at or above the last has only one neighbour, which is then the nearest.
// - `degree` k > 0 (clamped to the entries per octave): only the k-th entry of each of the five octaves
//   counts; the nearest of those above x (`upward`), below x (`downward`) or on either side; the lower
//   octave wins a tie. 0 when no candidate qualifies.
double nearestScaleNote(std::span<const double> row, double x, int stepOffset, int direction, int degree);

// The entry `interval` - 1 table steps above (`downward`: below) the entry equal to `fixedFrequency`
// (within 0.001), wrapping back by 7 entries past the row's end (forward by 7 below its start). A fixed
// frequency that is no entry counts from just before the row; the result always lies in the row.
double intervalNote(std::span<const double> row, double fixedFrequency, int interval, int direction);

}  // namespace kestrane::dsp
