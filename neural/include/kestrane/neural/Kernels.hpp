#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::ai::layers {

// The inner products and the tangent every layer rests on, in two builds: a portable one, and one for
// processors with AVX2 and FMA. The build is chosen once, on first use, by what the processor supports;
// both compute the same values up to the order of their float additions.
struct KernelSet {
    const char* name;
    // y[r] = Σ_{c < cols} W[r·stride + c] · x[c] for r < rows; added to y when `accumulate` is set.
    void (*matrixVector)(const float* weights, std::size_t stride, int rows, int cols, const float* x, float* y,
                         bool accumulate);
    // Interleaves a row-major rows × cols matrix into the order this build reads it in one pass (as many
    // values); the interleaved product gives the same sums, bit for bit, as matrixVector on the original.
    void (*interleave)(const float* rowMajor, int rows, int cols, float* interleaved);
    void (*interleavedMatrixVector)(const float* interleaved, int rows, int cols, const float* x, float* y,
                                    bool accumulate);
    float (*dot)(const float* a, const float* b, int n);
    // values[i] = tanh(values[i]) for i < count, to single-precision accuracy.
    void (*tanhInPlace)(float* values, int count);
    // y[r] = scales[r] · Σ_{c < cols} W[r·stride + c] · x[c] over weights stored as int8 around zero, read as
    // they are (a quarter of the bytes of their float copy); added to y when `accumulate` is set. The sums
    // match matrixVector's over the dequantized weights to single-precision rounding.
    void (*int8MatrixVector)(const std::int8_t* weights, std::size_t stride, int rows, int cols, const float* scales,
                             const float* x, float* y, bool accumulate);
    // values[i] = 1 / (1 + e^−values[i]) for i < count, to single-precision accuracy; NaN stays NaN.
    void (*logisticInPlace)(float* values, int count);
};

const KernelSet& portableKernels();
// Null when the processor lacks AVX2 or FMA.
const KernelSet* vectorKernels();
// The vector build where the processor has it, else the portable one; the same set for the whole run.
const KernelSet& activeKernels();

}  // namespace kestrane::ai::layers
