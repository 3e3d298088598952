#pragma once

#include "kestrane/tflite/Model.hpp"
#include "kestrane/tflite/Tensor.hpp"

#include "model_generated.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::tflite {

// The fused activation of an operator, as a clamp range or tanh.
struct Activation {
    float low;
    float high;
    bool isTanh = false;
    float apply(float x) const { return isTanh ? std::tanh(x) : std::clamp(x, low, high); }
    // apply over a run of values, deciding its form once.
    void applyInPlace(float* values, std::size_t count) const {
        if (isTanh) {
            for (std::size_t i = 0; i < count; ++i)
                values[i] = std::tanh(values[i]);
        } else if (std::isfinite(low) || std::isfinite(high)) {
            for (std::size_t i = 0; i < count; ++i)
                values[i] = std::clamp(values[i], low, high);
        }
    }
};

// What an operator's preparation sees: its operands and options, with checks that refuse the model naming
// the operator when they fail.
class OpContext {
public:
    OpContext(std::size_t index, const OperatorDescription& op, std::vector<Tensor>& tensors);

    [[noreturn]] void fail(const std::string& text) const;
    int code() const { return op_.code; }
    int version() const { return op_.version; }
    std::size_t inputCount() const { return op_.inputs.size(); }
    std::size_t outputCount() const { return op_.outputs.size(); }
    void expectCounts(std::size_t minInputs, std::size_t maxInputs, std::size_t outputs) const;

    Tensor& input(std::size_t i) const;
    Tensor* optionalInput(std::size_t i) const;  // null when left out (-1) or past the end
    Tensor& output(std::size_t i) const;
    std::int32_t inputIndex(std::size_t i) const { return op_.inputs.at(i); }

    void expectType(const Tensor& tensor, ElementType type, const char* role) const;
    void expectFloat(const Tensor& tensor, const char* role) const { expectType(tensor, ElementType::Float32, role); }
    void expectShape(const Tensor& tensor, const Shape& shape, const char* role) const;
    void expectConstant(const Tensor& tensor, const char* role) const;
    // The values of a constant INT32 or INT64 input.
    std::vector<std::int64_t> constantIntegers(std::size_t i, const char* role) const;
    // An axis in [-rank, rank) brought into [0, rank).
    std::size_t axis(std::int64_t value, std::size_t rank) const;
    Activation activation(std::int8_t fused) const;

    // The options table when the tag is the expected member, null when absent; any other tag is refused.
    template <typename Options>
    const Options* options() const {
        const auto tag = op_.source->builtin_options_type();
        if (tag == fb::BuiltinOptions_NONE) return nullptr;
        if (tag != fb::BuiltinOptionsTraits<Options>::enum_value) fail("carries options of another operator");
        return static_cast<const Options*>(op_.source->builtin_options());
    }
    template <typename Options>
    const Options& requiredOptions() const {
        const Options* found = options<Options>();
        if (found == nullptr) fail("has no options table");
        return *found;
    }

private:
    std::size_t index_;
    const OperatorDescription& op_;
    std::vector<Tensor>& tensors_;
};

}  // namespace kestrane::tflite
