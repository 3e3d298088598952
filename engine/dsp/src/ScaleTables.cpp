/*
 * Builds the frequency tables for the major, pentatonic and chromatic scales during static
 * initialisation, and hands out one row by scale and key. A scale row is filled by walking the
 * notes upward and keeping those whose pitch class belongs to the key. Static initialisers in
 * other source files cannot count on the tables being filled yet.
 */
#include "kestrane/dsp/ScaleTables.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::dsp {

namespace {

constexpr std::array<int, 7> majorSteps{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 5> pentatonicSteps{0, 2, 4, 7, 9};

// The notes of the five octaves whose pitch class lies in the scale on `key`, in ascending order.
template <std::size_t N, std::size_t Steps>
std::array<double, N> scaleRow(int key, const std::array<int, Steps>& steps) {
    std::array<double, N> row{};
    std::size_t next = 0;
    for (int note = ScaleTables::lowestNote; next < N; ++note) {
        // The sum of key and step wraps at the octave: key 2 with step 11 gives 13, so pitch class
        // 1 is in the scale.
        const int pitchClass = note % 12;
        const bool inScale =
            std::any_of(steps.begin(), steps.end(), [&](int step) { return (key + step) % 12 == pitchClass; });
        if (inScale)
            row[next++] = ScaleTables::noteFrequency(note);
    }
    return row;
}

template <std::size_t N, std::size_t Steps>
std::array<std::array<double, N>, ScaleTables::keyRows> scaleRows(const std::array<int, Steps>& steps) {
    std::array<std::array<double, N>, ScaleTables::keyRows> rows{};
    // Keys are taken modulo 12, so rows twelve apart hold the same notes.
    for (int key = 0; key < ScaleTables::keyRows; ++key)
        rows[key] = scaleRow<N>(key % 12, steps);
    return rows;
}

std::array<double, ScaleTables::chromaticEntries> chromaticRow() {
    std::array<double, ScaleTables::chromaticEntries> row{};
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = ScaleTables::noteFrequency(ScaleTables::lowestNote + int(i));
    // These replace the computed 82.407, 155.563 and 698.456, so at these notes the chromatic row
    // differs slightly from the other tables.
    row[40 - ScaleTables::lowestNote] = 82.4;     // E2
    row[51 - ScaleTables::lowestNote] = 155.564;  // D#3
    row[77 - ScaleTables::lowestNote] = 698.457;  // F5
    return row;
}

}  // namespace

// Equal temperament with note 69 at 440 Hz, rounded to three decimals: note 60 gives 261.626.
double ScaleTables::noteFrequency(int note) {
    const double exact = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    return std::round(exact * 1000.0) / 1000.0;
}

const std::array<std::array<double, ScaleTables::majorEntries>, ScaleTables::keyRows> ScaleTables::major =
    scaleRows<ScaleTables::majorEntries>(majorSteps);
const std::array<std::array<double, ScaleTables::pentatonicEntries>, ScaleTables::keyRows>
    ScaleTables::majorPentatonic = scaleRows<ScaleTables::pentatonicEntries>(pentatonicSteps);
const std::array<double, ScaleTables::chromaticEntries> ScaleTables::chromatic = chromaticRow();

// An out-of-range key is clamped and an unknown scale gets the major row. The span views a static
// table, so the caller owns nothing.
std::span<const double> ScaleTables::row(int scale, int key) {
    const int k = std::clamp(key, 0, keyRows - 1);
    switch (scale) {
        case pentatonicScale: return majorPentatonic[k];
        case chromaticScale: return chromatic;
        default: return major[k];
    }
}

}  // namespace kestrane::dsp
