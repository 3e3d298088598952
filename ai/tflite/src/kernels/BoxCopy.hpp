#pragma once

#include "kestrane/tflite/Tensor.hpp"

#include "../Limits.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace kestrane::tflite {

// A block of elements copied from one tensor into another: `extent` elements along each axis, stepping
// through the source and the destination by their own strides (in elements, possibly negative for the
// source). Every layout operator (slices, splits, joins, transposes, padding) is one or more of these.
struct BoxCopy {
    const Tensor* source = nullptr;
    const Tensor* destination = nullptr;
    std::ptrdiff_t sourceOffset = 0;
    std::ptrdiff_t destinationOffset = 0;
    std::size_t rank = 0;
    std::array<std::size_t, kMaxRank + 1> extent{};
    std::array<std::ptrdiff_t, kMaxRank + 1> sourceStride{};
    std::array<std::ptrdiff_t, kMaxRank + 1> destinationStride{};

    void run() const;
    // Leaves out the axes of extent 1, which only move the start, so that a slice across the innermost axis
    // is copied in long strided runs rather than one element per outer step. Called once strides are final.
    void dropUnitAxes();
};

// Row-major strides of a shape, in elements.
std::vector<std::ptrdiff_t> rowMajorStrides(const Shape& shape);

// A block of `extent` elements between two tensors seen with shapes of equal rank (views of the same element
// counts as their tensors), starting at the given positions of each view.
BoxCopy makeBox(const Tensor& source, const Shape& sourceView, const std::vector<std::size_t>& sourceStart,
                const Tensor& destination, const Shape& destinationView, const std::vector<std::size_t>& destinationStart,
                const Shape& extent);

}  // namespace kestrane::tflite
