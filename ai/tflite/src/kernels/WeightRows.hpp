#pragma once

#include "kestrane/neural/Kernels.hpp"
#include "kestrane/tflite/Tensor.hpp"

#include <cstdint>

namespace kestrane::tflite {

// A constant weight matrix of `rows` rows of `cols` values, row-major, times one input row: over the int8 values
// a narrow constant was stored in where it has them (a quarter of the bytes to read), else over its floats.
class WeightRows {
public:
    WeightRows(const Tensor& weights, int rows, int cols)
        : floats_(weights.as<float>()),
          narrow_(weights.narrowValues),
          scales_(weights.narrowRowScales.data()),
          rows_(rows),
          cols_(cols),
          kernels_(ai::layers::activeKernels()) {}

    // y[r] = Σ_c W[r][c] · x[c] for r < rows.
    void multiply(const float* x, float* y) const {
        if (narrow_ != nullptr) {
            kernels_.int8MatrixVector(narrow_, static_cast<std::size_t>(cols_), rows_, cols_, scales_, x, y, false);
        } else {
            kernels_.matrixVector(floats_, static_cast<std::size_t>(cols_), rows_, cols_, x, y, false);
        }
    }

private:
    const float* floats_;
    const std::int8_t* narrow_;
    const float* scales_;
    int rows_;
    int cols_;
    const ai::layers::KernelSet& kernels_;
};

}  // namespace kestrane::tflite
