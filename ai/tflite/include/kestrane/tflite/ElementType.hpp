#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane::tflite {

// Element types by their numbers in the file. Only these are accepted; FLOAT16 and quantized INT8/UINT8
// constants become FLOAT32 when the model is loaded.
enum class ElementType : std::int8_t {
    Float32 = 0,
    Float16 = 1,
    Int32 = 2,
    UInt8 = 3,
    Int64 = 4,
    Bool = 6,
    Int8 = 9,
};

// The name of any type number of the format (for refusals), or "type N" past the known ones.
std::string_view elementTypeName(int typeNumber);
bool isSupportedElementType(int typeNumber);
std::size_t elementSize(ElementType type);

template <typename T>
constexpr ElementType elementTypeOf();
template <>
constexpr ElementType elementTypeOf<float>() { return ElementType::Float32; }
template <>
constexpr ElementType elementTypeOf<std::int32_t>() { return ElementType::Int32; }
template <>
constexpr ElementType elementTypeOf<std::int64_t>() { return ElementType::Int64; }
template <>
constexpr ElementType elementTypeOf<std::uint8_t>() { return ElementType::UInt8; }
template <>
constexpr ElementType elementTypeOf<std::int8_t>() { return ElementType::Int8; }

}  // namespace kestrane::tflite
