#pragma once

#include "kestrane/tflite/Tensor.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrane::tflite {

namespace fb {
struct Operator;
}

struct Quantization {
    std::vector<float> scales;  // empty: not quantized
    std::vector<std::int64_t> zeroPoints;
    std::int32_t axis = 0;
};

struct TensorDescription {
    int fileType = 0;  // the type number in the file, before constants are dequantized
    Shape shape;
    std::size_t elementCount = 1;
    std::string name;  // shortened and printable
    bool isVariable = false;
    std::span<const std::uint8_t> constantData;  // empty for tensors without data
    Quantization quantization;
};

struct OperatorDescription {
    int code = 0;
    int version = 1;
    std::vector<std::int32_t> inputs;  // -1: optional input left out
    std::vector<std::int32_t> outputs;
    const fb::Operator* source = nullptr;  // for the options, inside the model's bytes
};

// The main graph of a model file, verified and checked so that nothing in it points outside the file or
// outside its own tables, every constant holds exactly the bytes its shape needs, and every operator exists
// here. The bytes are read in place: they must stay unchanged while the model and anything built on it live.
class Model {
public:
    static Model fromBuffer(std::span<const std::uint8_t> bytes);

    const std::vector<TensorDescription>& tensors() const { return tensors_; }
    const std::vector<OperatorDescription>& operators() const { return operators_; }
    const std::vector<std::int32_t>& inputs() const { return inputs_; }
    const std::vector<std::int32_t>& outputs() const { return outputs_; }

private:
    std::vector<TensorDescription> tensors_;
    std::vector<OperatorDescription> operators_;
    std::vector<std::int32_t> inputs_;
    std::vector<std::int32_t> outputs_;

    friend class ModelReader;
};

}  // namespace kestrane::tflite
