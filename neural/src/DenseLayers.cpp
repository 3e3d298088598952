/*
 * Computes matrix-vector products for layers whose inputs may stand for one-hot encodings. With
 * levels set, an input value either selects one level (hard) or shares its weight between two
 * neighbours (interpolated), and no encoded vector is built. nnConv1dOneHot chooses between the
 * interpolated, hard, sparse and plain forms from its options; plain dense products go to the
 * active kernel set and plain sparse ones to sparseRowProducts. With accumulate set, the output
 * must already hold values, since the result is added to them.
 */
#include "kestrane/neural/DenseLayers.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai::layers {
namespace {

// The rule both one-hot forms and the windowed and sparse products end with: bias first, then the old output.
void finishOutput(float sum, const float* bias, bool accumulate, int o, float* output) {
    float value = bias != nullptr ? sum + bias[o] : sum;
    output[o] = accumulate ? value + output[o] : value;
}

// Follows products that have already taken in the old output, so here the bias comes last, unlike
// in finishOutput; the two orders can round differently.
void addBias(const float* bias, float* output, int count) {
    if (bias == nullptr)
        return;
    for (int o = 0; o < count; ++o)
        output[o] += bias[o];
}

// One input's share of an output: (1 − fraction) of its level's weight, then fraction of the next level's,
// `step` values further on (the top level has none).
float addInterpolatedShare(float sum, InterpolatedLevel at, int levels, const float* weight, std::size_t step) {
    // The fused form computes w − fraction · w with a single rounding.
    sum += std::fma(-at.fraction, weight[0], weight[0]);
    // At the top level weight[step] would belong to the next input or output, or lie past the end
    // of the table.
    if (at.level < levels - 1)
        sum = std::fma(at.fraction, weight[step], sum);
    return sum;
}

void interpolatedOneHot(const float* input, float* output, const float* weights, const float* bias, int inCount,
                        int outCount, bool accumulate, int levels) {
    for (int o = 0; o < outCount; ++o) {
        float sum = 0.0f;
        for (int i = 0; i < inCount; ++i) {
            const InterpolatedLevel at = interpolatedLevel(input[i], levels);
            // Weights run by output, then input, then level: output 1, input 2 of 3 and level 1 of
            // 4 are at (1 · 3 + 2) · 4 + 1 = 21.
            const float* w = weights + (static_cast<std::size_t>(o) * inCount + i) * levels + at.level;
            sum = addInterpolatedShare(sum, at, levels, w, 1);
        }
        finishOutput(sum, bias, accumulate, o, output);
    }
}

// The hard one-hot input is read in place: position p is 1 where p is its input's selected level.
float hardOneHotValue(const float* input, int levels, int position) {
    // With 4 levels, position 6 is level 2 of input 1. A level outside the range matches no
    // position, so that input contributes 0.
    return hardLevel(input[position / levels], levels) == position % levels ? 1.0f : 0.0f;
}

void hardOneHotDense(const float* input, float* output, const float* rows, std::size_t stride, int nIn, int nOut,
                     int first, int last, const float* bias, bool accumulate, int levels) {
    for (int o = 0; o < nOut; ++o) {
        const float* row = rows + static_cast<std::size_t>(o) * stride;
        float sum = 0.0f;
        for (int i = 0; i < nIn; ++i) {
            const int level = hardLevel(input[i], levels);
            const int position = i * levels + level;
            // The level is tested as well as the position: with 4 levels, a level of 4 for input 0
            // would otherwise pick level 0 of input 1. The range from first to last is the column
            // window in encoded positions.
            if (level >= 0 && level < levels && position >= first && position < last)
                sum += row[position];
        }
        finishOutput(sum, bias, accumulate, o, output);
    }
}

void hardOneHotSparse(const float* input, float* output, const float* weights, const std::int32_t* gaps, int nnz,
                      int nOut, const float* bias, bool accumulate, int levels) {
    for (int o = 0; o < nOut; ++o) {
        const float* w = weights + static_cast<std::size_t>(o) * nnz;
        const std::int32_t* g = gaps + static_cast<std::size_t>(o) * nnz;
        float sum = 0.0f;
        int cursor = 0;
        for (int j = 0; j < nnz; ++j) {
            // A gap counts the positions skipped since the previous weight: gaps 2, 0, 3 lead to
            // positions 2, 3 and 7.
            cursor += g[j];
            sum = std::fma(w[j], hardOneHotValue(input, levels, cursor), sum);
            ++cursor;
        }
        finishOutput(sum, bias, accumulate, o, output);
    }
}

}  // namespace

// Maps −1 to 1 onto 0 to levels − 1 and splits the result into a level and a fraction. With 5
// levels, x = 0.25 gives 0.625 · 4 = 2.5, so level 2 and fraction 0.5. Inputs outside the range
// are clamped and NaN takes the top level, so the level is a valid index whenever there is at
// least one level.
InterpolatedLevel interpolatedLevel(float x, int levels) {
    const float top = static_cast<float>(levels - 1);
    float p = std::fma(0.5f, x, 0.5f) * top;
    p = std::isnan(p) ? top : std::clamp(p, 0.0f, top);
    const int level = static_cast<int>(std::floor(p));
    return {level, level == levels - 1 ? 0.0f : p - static_cast<float>(level)};
}

// Rounds g · (levels − 1) to the nearest whole number, halves away from zero: with 5 levels, x =
// 0.3 gives 2.6 and so level 3. The result is not clamped: x = 2 gives 6, so callers must check
// the range before indexing.
int hardLevel(float x, int levels) {
    const float g = std::fma(0.5f, x, 0.5f);
    const float scaled = std::fma(g, static_cast<float>(levels), -g);
    // Beyond the representable range (or NaN) no level is selected.
    if (!(std::fabs(scaled) < 1e9f))
        return -1;
    return static_cast<int>(std::round(scaled));
}

// Row r has exactly nnz weights and nnz gaps, both starting at r · nnz. The input must reach the
// furthest position the gaps lead to, as no bound is checked here.
void sparseRowProducts(const float* weights, const std::int32_t* gaps, int nnz, int rows, const float* input,
                       float* output, bool accumulate) {
    for (int r = 0; r < rows; ++r) {
        const float* w = weights + static_cast<std::size_t>(r) * nnz;
        const std::int32_t* g = gaps + static_cast<std::size_t>(r) * nnz;
        // Four partial sums break the chain of additions; the cursor is the only thing carried along.
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int cursor = 0;
        int j = 0;
        for (; j + 4 <= nnz; j += 4) {
            // Each position depends on the cursor by one addition, so the chain costs one per weight.
            const int at0 = cursor + g[j];
            // The 1 steps past the weight just used, as ++cursor does in the loop for the
            // remainder.
            const int at1 = at0 + 1 + g[j + 1];
            const int at2 = at1 + 1 + g[j + 2];
            const int at3 = at2 + 1 + g[j + 3];
            s[0] = std::fma(w[j], input[at0], s[0]);
            s[1] = std::fma(w[j + 1], input[at1], s[1]);
            s[2] = std::fma(w[j + 2], input[at2], s[2]);
            s[3] = std::fma(w[j + 3], input[at3], s[3]);
            cursor = at3 + 1;
        }
        // The last 0 to 3 weights join the first partial sum and go on from the same cursor.
        for (; j < nnz; ++j) {
            cursor += g[j];
            s[0] = std::fma(w[j], input[cursor], s[0]);
            ++cursor;
        }
        const float sum = (s[0] + s[1]) + (s[2] + s[3]);
        output[r] = accumulate ? output[r] + sum : sum;
    }
}

// Levels above 0 select the interpolated encoding, otherwise the input is used as it is. A
// negative input count is taken as 0, which leaves just the bias, plus the old output when
// accumulating.
void nnDenseOneHot(const float* input, float* output, const float* weights, const float* bias, int inCount,
                   int outCount, bool accumulate, int levels) {
    if (outCount <= 0)
        return;
    if (levels > 0) {
        interpolatedOneHot(input, output, weights, bias, std::max(inCount, 0), outCount, accumulate, levels);
        return;
    }
    activeKernels().matrixVector(weights, static_cast<std::size_t>(std::max(inCount, 0)), outCount,
                                 std::max(inCount, 0), input, output, accumulate);
    addBias(bias, output, outCount);
}

// The one-input case of the interpolated product over weights that levelMajorOneHot has
// rearranged. The outputs of one level lie side by side, so two neighbouring rows are read
// straight through, and a step of outCount reaches the next level's weight for the same output.
void nnInterpolatedOneHotByLevel(float input, float* output, const float* weights, const float* bias, int outCount,
                                 bool accumulate, int levels) {
    const InterpolatedLevel at = interpolatedLevel(input, levels);
    const float* row = weights + static_cast<std::size_t>(at.level) * std::max(outCount, 0);
    for (int o = 0; o < outCount; ++o)
        finishOutput(addInterpolatedShare(0.0f, at, levels, row + o, static_cast<std::size_t>(outCount)), bias,
                     accumulate, o, output);
}

// Swaps the two dimensions: with 2 outputs and 3 levels, output 1 at level 0 moves from index 3 to
// index 1. The arrays must not overlap, since values are written before all have been read.
void levelMajorOneHot(const float* outputMajor, int outCount, int levels, float* levelMajor) {
    for (int o = 0; o < outCount; ++o) {
        for (int level = 0; level < levels; ++level)
            levelMajor[static_cast<std::size_t>(level) * outCount + o] =
                outputMajor[static_cast<std::size_t>(o) * levels + level];
    }
}

void nnConv1dOneHot(const float* input, float* output, const float* weights, const float* bias, int nIn, int nOut,
                    const Conv1dOneHotOptions& options) {
    if (nOut <= 0)
        return;
    nIn = std::max(nIn, 0);
    const bool sparse = options.gapTable != nullptr && options.nnz > 0;
    // A negative row start means none was given, and rows are then read from the first.
    const std::size_t firstRow = options.rowStart >= 0 ? static_cast<std::size_t>(options.rowStart) : 0;
    // Without a gap table, levels mean the interpolated form, which uses neither the row start nor
    // the window. A gap table, even with nnz 0, selects the hard form.
    if (options.levels > 0 && options.gapTable == nullptr) {
        interpolatedOneHot(input, output, weights, bias, nIn, nOut, options.accumulate, options.levels);
        return;
    }
    const bool hard = options.levels > 0;
    const int encoded = hard ? nIn * options.levels : nIn;
    if (sparse) {
        const float* rows = weights + firstRow * options.nnz;
        const std::int32_t* gaps = options.gapTable + firstRow * options.nnz;
        if (hard) {
            hardOneHotSparse(input, output, rows, gaps, options.nnz, nOut, bias, options.accumulate, options.levels);
        } else {
            sparseRowProducts(rows, gaps, options.nnz, nOut, input, output, options.accumulate);
            addBias(bias, output, nOut);
        }
        return;
    }
    // A window applies only without a row start, and one bound is enough: the missing one falls
    // back to the start or end of the row.
    const bool windowed = options.rowStart < 0 && (options.colStart > -1 || options.colEnd > -1);
    const int first = windowed && options.colStart >= 0 ? std::min(options.colStart, encoded) : 0;
    // The end cannot come before the start: with 12 encoded columns, a start of 4 and an end of 2
    // give the empty window 4 to 4, and no weight is read.
    const int last = windowed && options.colEnd >= 0 ? std::clamp(options.colEnd, first, encoded) : encoded;
    const float* rows = weights + firstRow * static_cast<std::size_t>(encoded);
    if (hard) {
        hardOneHotDense(input, output, rows, static_cast<std::size_t>(encoded), nIn, nOut, first, last, bias,
                        options.accumulate, options.levels);
        return;
    }
    // The stride stays the full encoded width although only the window is multiplied; rows and
    // input are shifted by the same first column so they stay aligned.
    activeKernels().matrixVector(rows + first, static_cast<std::size_t>(encoded), nOut, last - first, input + first,
                                 output, options.accumulate);
    addBias(bias, output, nOut);
}

// The sparse products walk whole rows without looking at the column window, so a window with no
// row start is reported here. An empty result means no such conflict; nnConv1dOneHot does not run
// this check itself.
std::optional<std::string> conv1dOneHotLayoutError(const Conv1dOneHotOptions& options) {
    const bool sparse = options.gapTable != nullptr && options.nnz > 0;
    if (sparse && options.rowStart < 0 && (options.colStart > -1 || options.colEnd > -1))
        return "sparse weights with a column window need a row start";
    return std::nullopt;
}

}  // namespace kestrane::ai::layers
