#include "kestrane/tflite/ElementType.hpp"
#include "kestrane/tflite/Tensor.hpp"

#include <array>

namespace kestrane::tflite {

namespace {
constexpr std::array<const char*, 23> kTypeNames{
    "FLOAT32", "FLOAT16", "INT32",   "UINT8",    "INT64",   "STRING", "BOOL",  "INT16",
    "COMPLEX64", "INT8",  "FLOAT64", "COMPLEX128", "UINT64", "RESOURCE", "VARIANT", "UINT32",
    "UINT16",  "INT4",    "BFLOAT16", "INT2",    "UINT4",   "FLOAT8_E4M3FN", "FLOAT8_E5M2"};
}

std::string_view elementTypeName(int typeNumber) {
    if (typeNumber < 0 || typeNumber >= static_cast<int>(kTypeNames.size())) return "of an unknown number";
    return kTypeNames[static_cast<std::size_t>(typeNumber)];
}

bool isSupportedElementType(int typeNumber) {
    switch (typeNumber) {
        case 0: case 1: case 2: case 3: case 4: case 6: case 9: return true;
        default: return false;
    }
}

std::size_t elementSize(ElementType type) {
    switch (type) {
        case ElementType::Float32: case ElementType::Int32: return 4;
        case ElementType::Float16: return 2;
        case ElementType::Int64: return 8;
        case ElementType::UInt8: case ElementType::Int8: case ElementType::Bool: return 1;
    }
    return 1;
}

std::string shapeText(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "," : "") + std::to_string(shape[i]);
    return text + "]";
}

}  // namespace kestrane::tflite
