#pragma once

#include "kestrane/tflite/ElementType.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::tflite {

using Shape = std::vector<std::int32_t>;

// One tensor of the running graph. Shapes are fixed by the file; data points into the interpreter's arena
// once tensors are allocated (null before, and for tensors no operator or caller uses).
struct Tensor {
    ElementType type = ElementType::Float32;
    Shape shape;
    std::string name;
    bool isConstant = false;
    bool isVariable = false;
    std::size_t elementCount = 1;
    std::byte* data = nullptr;
    // A constant stored as int8 around zero (every zero point 0), with one scale or one per index of its first
    // axis: the stored values and each first-axis row's scale, for products that read the narrow values in
    // place of the float copy in data, a quarter of its bytes. Null and empty for every other tensor.
    const std::int8_t* narrowValues = nullptr;
    std::vector<float> narrowRowScales;

    std::size_t byteSize() const { return elementCount * elementSize(type); }
    template <typename T>
    T* as() const { return reinterpret_cast<T*>(data); }
};

std::string shapeText(const Shape& shape);

}  // namespace kestrane::tflite
