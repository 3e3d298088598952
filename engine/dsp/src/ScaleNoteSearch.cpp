/*
 * Picks a target note from a row of frequencies: the nearest note with an optional step offset,
 * the nearest octave of a fixed degree, or an interval counted from a fixed note. The row must not
 * be empty, and the nearest-note search needs it in ascending order.
 */
#include "kestrane/dsp/ScaleNoteSearch.hpp"

#include "kestrane/dsp/ScaleTables.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace kestrane::dsp {
namespace {

// Each octave takes perOctave consecutive entries: with seven notes, degree 3 of octave index 2 is
// entry 2 + 14 = 16. The result is 0.0 when no octave of the degree lies on the required side of
// x.
double degreeNote(std::span<const double> row, double x, int direction, int degree) {
    const int perOctave = static_cast<int>(row.size()) / ScaleTables::octaves;
    const int k = std::clamp(degree, 1, perOctave);
    double best = 999999999.0;
    double result = 0.0;
    for (int octave = 0; octave < ScaleTables::octaves; ++octave) {
        const double candidate = row[static_cast<std::size_t>(k - 1 + octave * perOctave)];
        const bool qualifies = direction == upward ? candidate > x : direction == downward ? candidate < x : true;
        if (qualifies && std::abs(x - candidate) < best) {
            best = std::abs(x - candidate);
            result = candidate;
        }
    }
    return result;
}

}  // namespace

double nearestScaleNote(std::span<const double> row, double x, int stepOffset, int direction, int degree) {
    if (degree != 0)
        return degreeNote(row, x, direction, degree);
    const int count = static_cast<int>(row.size());
    int lo = -1;
    int hi = count;
    // Keeps row[lo] <= x < row[hi], with -1 and count standing for the open ends. The midpoint
    // rounds up but stays strictly between them: lo 2 and hi 5 give 4.
    while (hi - lo > 1) {
        const int mid = static_cast<int>(static_cast<float>(hi + lo) * 0.5f + 0.5f);
        if (x < row[static_cast<std::size_t>(mid)]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // On an exact hit both neighbours become the same note, so the distances tie at zero and the
    // last return steps from that note.
    if (lo >= 0 && x == row[static_cast<std::size_t>(lo)])
        hi = lo;
    // A missing neighbour (x outside the row) is infinitely far away.
    constexpr float far = std::numeric_limits<float>::infinity();
    const float below = lo >= 0 ? static_cast<float>(x - row[static_cast<std::size_t>(lo)]) : far;
    const float above = hi < count ? static_cast<float>(row[static_cast<std::size_t>(hi)] - x) : far;
    const auto at = [&](int index) { return row[static_cast<std::size_t>(std::clamp(index, 0, count - 1))]; };
    // Without a direction the offset leads away from x: down from a nearer lower note, up from a
    // nearer upper one. Ties go to the upper note.
    if (below < above)
        return direction == upward ? at(lo + stepOffset) : at(lo - stepOffset);
    return direction == downward ? at(hi - stepOffset) : at(hi + stepOffset);
}

double intervalNote(std::span<const double> row, double fixedFrequency, int interval, int direction) {
    const int count = static_cast<int>(row.size());
    const auto match =
        std::find_if(row.begin(), row.end(), [&](double f) { return std::abs(f - fixedFrequency) < 0.001; });
    const int start = match == row.end() ? -1 : static_cast<int>(match - row.begin());
    constexpr int wrap = 7;
    int index = 0;
    // The starting note counts as 1, so an interval of 3 moves two entries. Running off the end
    // wraps by seven entries: from entry 1, an interval of 4 downward gives -2, then 5.
    if (direction == downward) {
        index = start - (interval - 1);
        if (index < 0)
            index += wrap;
    } else {
        index = start + (interval - 1);
        if (index >= count)
            index -= wrap;
    }
    return row[static_cast<std::size_t>(std::clamp(index, 0, count - 1))];
}

}  // namespace kestrane::dsp
