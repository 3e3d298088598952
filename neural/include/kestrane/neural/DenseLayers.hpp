#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane::ai::layers {

// Dense layers over one frame. Weights hold one row per output (input i of output o at o·inputs + i); a
// bias, when given, holds one value per output. Nothing is kept across calls and nothing is allocated, so
// networks on several threads may call them at once.

// Interpolated one-hot input: x in [−1, 1] sits at p = (0.5·x + 0.5)·(levels − 1), clamped to
// [0, levels − 1] (NaN to the top), and contributes (1 − frac) of the weight of level ⌊p⌋ and frac of the
// next one. Its weights are laid out (o·inputs + i)·levels + level.
struct InterpolatedLevel {
    int level;
    float fraction;
};
InterpolatedLevel interpolatedLevel(float x, int levels);
// Hard one-hot input: x selects the level round(g·(levels − 1)), g = 0.5·x + 0.5, halves away from zero.
int hardLevel(float x, int levels);

// levels ≤ 0: plain, output = W·input (+ old output when accumulating) + bias.
// levels > 0: interpolated one-hot over `levels` levels, output = W·encoded + bias (+ old output).
void nnDenseOneHot(const float* input, float* output, const float* weights, const float* bias, int inCount,
                   int outCount, bool accumulate, int levels);

// One input over `levels` interpolated levels with the weights laid out level by level (level·outCount + o):
// the two levels it reads are two runs of outCount values instead of two values in every output's row. The
// sums are those of nnDenseOneHot with one input over the output-major layout, bit for bit.
void nnInterpolatedOneHotByLevel(float input, float* output, const float* weights, const float* bias, int outCount,
                                 bool accumulate, int levels);
// A one-input layer's weights from nnDenseOneHot's layout (o·levels + level) to the level-major one.
void levelMajorOneHot(const float* outputMajor, int outCount, int levels, float* levelMajor);

struct Conv1dOneHotOptions {
    int colStart = -1;  // column window [colStart, colEnd) of the encoded input; −1: none
    int colEnd = -1;
    bool accumulate = false;                 // add to the output instead of overwriting it
    const std::int32_t* gapTable = nullptr;  // sparse weights: gaps before each kept weight of a row
    int levels = 0;                          // > 0: one-hot input, interpolated without a gap table, hard with one
    int rowStart = -1;                       // first weight row (and gap-table row) to use; −1: row 0
    int nnz = 0;                             // kept weights per row of the sparse form
};

// The frame product of the third-generation networks: output[o] = sum + bias[o] (+ output[o]), the sum
// over row rowStart + o of the weights, dense, sparse, windowed or over a one-hot encoding of the input.
// Bias and output are indexed by o whatever the row start.
void nnConv1dOneHot(const float* input, float* output, const float* weights, const float* bias, int nIn, int nOut,
                    const Conv1dOneHotOptions& options);

// Why a layer of these options cannot be built (sparse weights with a column window but no row start),
// or nothing. The kernel itself ignores the window in that case.
std::optional<std::string> conv1dOneHotLayoutError(const Conv1dOneHotOptions& options);

// output[r] = Σ_j weights[r·nnz + j] · input[cursor_j] (+ output[r]), cursor_j advancing past each gap and
// each kept weight; the table must keep every row inside the input.
void sparseRowProducts(const float* weights, const std::int32_t* gaps, int nnz, int rows, const float* input,
                       float* output, bool accumulate);

}  // namespace kestrane::ai::layers
