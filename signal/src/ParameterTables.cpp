/*
 * Holds the starting configuration of the parameters as constant rows and hands it out as
 * read-only spans. Envelope rows and scalar rows share one numbering without overlap: envelopes
 * stay at 76 and below, scalars start at 77. The numbering has gaps and is divided between the
 * common and the pitch runtime tables, so a row has to be found by its `index` field and not by
 * its position. Row order still matters where an index is repeated, as with 47, whose second row
 * is meant to replace the first.
 */
#include "ParameterTables.hpp"

#include "kestrane/signal/Envelope.hpp"


namespace kestrane::signal::parameters {

namespace {

using namespace envelope;
// Value kind and interpolation are separate columns and neither follows from the other: row 19
// holds whole values yet interpolates linearly, while row 0 holds whole values and steps.
constexpr std::uint8_t real = realValues;
constexpr std::uint8_t whole = integerValues;

// Envelope parameters of both namespaces (index, form, kind, interpolation, range, default, initial points).
const EnvelopeDefaults common[] = {
    {0, pointArray, whole, hold, 0, 2, 1},
    {1, pointArray, whole, hold, 0, 15, 11},
    {2, pointArray, real, linear, 0, 48000, 22050},
    {3, pointArray, real, linear, -300, 0, -300},
    {4, pointArray, whole, hold, 0, 800, 200},
    {5, pointArray, whole, hold, 0, 1, 1},
    {6, pointArray, real, linear, 0, 10, 0},
    {7, pointArray, real, linear, 0, 10, 0},
    {8, pointArray, whole, hold, 0, 2, 1},
    {9, pointArray, real, linear, 0, 1, 0.3f},
    {10, pointArray, whole, hold, 0, 1, 1},
    {11, pointArray, real, linear, 0.5f, 20, 2.5f, {{0.0, 3.3f}, {0.15, 3.3f}, {0.5, 7.0f}, {1.0, 7.0f}}, true},
    {12, pointArray, real, linear, 0, 22050, 40},
    {13, pointArray, real, linear, 0, 22050, 75},
    {14, pointArray, real, linear, 0, 22050, 1000},
    {15, pointArray, real, linear, 0, 1000, 20},
    {16, pointArray, real, linear, 0, 1000, 3.3f},
    {17, pointArray, real, linear, 0, 1, 0.7f},
    {18, pointArray, real, linear, 0, 1, 0},
    {19, pointArray, whole, linear, 1, 20, 1},
    {20, pointArray, whole, hold, 0, 1, 1},
    {21, pointArray, whole, linear, 0, 1, 1},
    {22, pointArray, real, linear, 0, 22050, 3000},
    {23, pointArray, real, linear, 0, 1, 0.25f},
    {24, pointArray, real, linear, 0, 1, 0.15f},
    {25, pointArray, real, linear, 0, 1, 0.000005f},
    {26, pointArray, real, linear, 0, 100, 25},
    {27, pointArray, real, linear, 0, 100, 40},
    {28, pointArray, whole, hold, 0, 1, 1},
    {29, pointArray, whole, hold, 0, 15, 4, {{0.0, 2}, {0.15, 3}, {0.25, 4}, {0.5, 5}, {0.6, 6}, {1.0, 6}}, true},
    {30, valueTable, real, linear, -10, 10, 0.5f, {{0, 0.5f}, {1, 1.4f}, {2, 0.5f}, {3, 0.5f}, {4, 1.4f}, {5, 0.5f}}, true},
    {31, valueTable, real, linear, -10, 10, 0.5f, {{0, 1}, {1, 3}}, true},
    {32, valueTable, real, linear, 0, 100, 10, {{0, 10}, {1, 10}}, true},
    {33, pointArray, real, linear, 0, 1000, 0.5f},
    {34, pointArray, real, linear, -1, 1, 0.01f},
    {35, pointArray, real, linear, -1000, 1000, 0},
    {36, pointArray, real, linear, 0, 1, 0},
    {37, pointArray, whole, hold, 0, 1, 0},
    {38, pointArray, whole, linear, 64, 8191, 1025},
    {39, pointArray, real, linear, 0, 22050, 20},
    {40, pointArray, real, linear, 0, 100000, 50},
    {41, pointArray, real, linear, -1, 1, 0.01f},
    {42, pointArray, whole, hold, 0, 5, 4},
    {43, pointArray, whole, hold, 0, 129, 129},
    {44, pointArray, real, linear, 0, 100, 0},
    {45, pointArray, whole, hold, 0, 2, 1},
    {46, pointArray, whole, hold, 0, 1, 0},
    // First configured as a point array, then as the table of 30 zeros that remains.
    {47, pointArray, whole, hold, 0, 30, 0},
    {47, valueTable, whole, hold, 0, 30, 0,
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
      {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}}},
    {49, pointArray, whole, hold, 0, 50, 0},
    {51, pointArray, whole, hold, 0, 1, 0},
    {52, pointArray, whole, hold, 0, 1, 0},
    {62, pointArray, real, linear, 0, 1, 0},
    {63, pointArray, real, linear, -50, 50, 0, {{4000.0 / 44100.0, 0}, {5000.0 / 44100.0, -40}, {1.0, -40}}},
    {64, pointArray, whole, hold, 0, 1, 0},
    {65, pointArray, whole, hold, 0, 1, 0},
    {66, pointArray, whole, hold, 0, 1, 0},
    {72, pointArray, whole, hold, 0, 1, 0},
    {73, pointArray, whole, hold, 0, 1, 0},
    {74, pointArray, real, linear, 0, 100000, 1000},
};

// Spaces the points of rows 58 and 59 evenly over x from 0 to 1, so `3 * twelfth` is 0.25. Each
// row has 13 points and its last value repeats its first (20.4301 in row 58, 19.1754 in row 59),
// so the curve ends where it began. Whoever changes the first value has to change the last one too
// to keep that.
constexpr double twelfth = 1.0 / 12.0;

// The envelope parameters only the pitch runtime configures.
const EnvelopeDefaults pitchRuntime[] = {
    {53, pointArray, whole, hold, 0, 1, 0},
    {54, pointArray, real, linear, -5, 5, 0},
    {55, pointArray, real, linear, -5, 5, 0},
    {56, pointArray, whole, hold, 0, 1, 1},
    {57, pointArray, whole, hold, 0, 1, 1},
    {58, pointArray, real, linear, -1000, 1000, 0,
     {{0 * twelfth, 20.4301f}, {1 * twelfth, 0.00138815f}, {2 * twelfth, 13.5755f}, {3 * twelfth, 0.00391669f},
      {4 * twelfth, 13.0026f}, {5 * twelfth, 7.42883f}, {6 * twelfth, 1.86664f}, {7 * twelfth, 24.7133f},
      {8 * twelfth, 0.003543351f}, {9 * twelfth, 9.29408f}, {10 * twelfth, 0.00176149f}, {11 * twelfth, 11.711f},
      {12 * twelfth, 20.4301f}}},
    {59, pointArray, real, linear, -1000, 1000, 0,
     {{0 * twelfth, 19.1754f}, {1 * twelfth, 0.00119809f}, {2 * twelfth, 12.611f}, {3 * twelfth, 12.7686f},
      {4 * twelfth, 0.00119809f}, {5 * twelfth, 6.41048f}, {6 * twelfth, 1.70839f}, {7 * twelfth, 23.6691f},
      {8 * twelfth, 6.41383f}, {9 * twelfth, 1.70839f}, {10 * twelfth, 2.27826f}, {11 * twelfth, 8.62815f},
      {12 * twelfth, 19.1754f}}},
    {60, pointArray, whole, hold, 0, 10, 1},
    {61, pointArray, whole, hold, 0, 100, 8},
    {67, pointArray, whole, hold, 0, 1, 0},
    {68, pointArray, whole, hold, 0, 2000, 2},
    {69, pointArray, whole, hold, 0, 2000, 2},
    {70, pointArray, whole, hold, 0, 2000, 2},
    {71, pointArray, whole, hold, 0, 600, 300},
    {75, pointArray, whole, hold, 0, 10, 0},
    {76, pointArray, real, linear, 0, 1, 0},
};

using enum ScalarRule;

// Scalars of both namespaces (index, rule, range, default, result of setting).
const ScalarDefaults commonScalarTable[] = {
    {77, frameRate, 0.1f, 12000, 86.1328125},
    {78, clampedFloat, 0, 1, 0},
    {79, clampedFloat, 0, 1, 1},
    {84, unsignedInteger, 0, 0, 0},
    {85, boolean, 0, 0, 1},
    {86, boolean, 0, 0, 1},
    {88, clampedInteger, 0, 1, 2600},
    {89, clampedInteger, 0, 1, 3400},
    {90, boolean, 0, 0, 0},
    {91, boolean, 0, 0, 0},
    {92, boolean, 0, 0, 0},
    {93, boolean, 0, 0, 0},
    {94, boolean, 0, 0, 1},
    {95, boolean, 0, 0, 0},
    {96, clampedInteger, 2, 100, 10},
    {97, clampedFloat, 0, 1, 0.95f},
    {98, clampedFloat, 1, 1000, 1.05f},
    {100, clampedFloat, 1, 64, 4},
    {101, clampedInteger, 0, 8, 0, 1},
    {102, byteWithCeiling, 0, 15, 11, 1},
    {103, boolean, 0, 0, 1},
    {104, clampedInteger, 1, 20, 4},
    {105, boolean, 0, 0, 1},
    {106, byteWithCeiling, 0, 5, 4},
    {107, boolean, 0, 0, 0},
    {108, boolean, 0, 0, 0},
    {109, boolean, 0, 0, 1},
    {110, boolean, 0, 0, 1},
    {111, boolean, 0, 0, 0},
    {112, boolean, 0, 0, 1},
    {126, boolean, 0, 0, 0},
    {130, boolean, 0, 0, 0},
    {133, clampedInteger, 0, 10, 0},
    {134, boolean, 0, 0, 0},
};

// What the two range columns mean depends on the rule. In a boolean row they are 0 and 0 and are
// no range, as the value is only compared with 0. In row 113 they are real limits: 5000 becomes
// 2400, and 36.9 becomes 36 because truncation follows the clamp. Defaults are stored as double,
// but one written with an `f` suffix keeps its float rounding, so row 115 starts at the float
// nearest to 4/3 and not at the double.
const ScalarDefaults pitchRuntimeScalarTable[] = {
    {99, boolean, 0, 0, 0},
    {113, clampedInteger, 12, 2400, 36},
    {114, clampedFloat, 400, 500, 440},
    {115, clampedFloat, 0.1f, 4, 1.3333334f},
    {116, clampedFloat, 0, 22050, 100},
    {117, clampedFloat, 0, 22050, 5000},
    {118, boolean, 0, 0, 0},
    {119, clampedFloat, 0, 1000, 15},
    {120, clampedFloat, 0, 1000, 5},
    {121, boolean, 0, 0, 0},
    {122, boolean, 0, 0, 0},
    {123, nonNegativeInteger, 0, 0, 0},
    {124, boolean, 0, 0, 0},
    {125, boolean, 0, 0, 0},
    {127, boolean, 0, 0, 0},
    {128, boolean, 0, 0, 0},
    {129, boolean, 0, 0, 0},
    {131, boolean, 0, 0, 0},
    {132, boolean, 0, 0, 0},
    {135, boolean, 0, 0, 0},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run and
// nobody has to free it. Copying a row does not copy its `initialPoints`: an initializer_list only
// refers to its elements, which here live as long as the table. Rows that leave the points out get
// an empty list and `untouchedAfterPoints` false.
std::span<const EnvelopeDefaults> commonEnvelopes() { return common; }
// No index here occurs in the common envelopes, so these rows add to that set and override nothing
// in it.
std::span<const EnvelopeDefaults> pitchRuntimeEnvelopes() { return pitchRuntime; }
std::span<const ScalarDefaults> commonScalars() { return commonScalarTable; }
// Rows here leave `setResult` at 0; in the common table only 101 and 102 give 1.
std::span<const ScalarDefaults> pitchRuntimeScalars() { return pitchRuntimeScalarTable; }

}  // namespace kestrane::signal::parameters
