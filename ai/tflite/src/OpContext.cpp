/*
 * Gives an operator's preparation checked access to its operands. Operand positions are mapped
 * through the operator's index lists to entries of the shared tensor list, and the expect checks
 * compare what is found there with what the operator needs. Each failed check ends in fail, which
 * throws a ModelError naming the operator by index and name.
 */
#include "OpContext.hpp"

#include "OperatorNames.hpp"
#include "kestrane/tflite/ModelError.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane::tflite {

// Both references are kept, not copied, so the operator and the tensor vector must outlive the
// context. Growing the vector would also invalidate the Tensor references handed out.
OpContext::OpContext(std::size_t index, const OperatorDescription& op, std::vector<Tensor>& tensors)
    : index_(index), op_(op), tensors_(tensors) {}

void OpContext::fail(const std::string& text) const {
    throw ModelError("model refused: operator " + std::to_string(index_) + " (" + std::string(operatorName(op_.code)) +
                     ") " + text);
}

// Inputs left out with -1 still count, since they hold a place in the list. A required one is
// caught only when input() asks for it.
void OpContext::expectCounts(std::size_t minInputs, std::size_t maxInputs, std::size_t outputs) const {
    if (inputCount() < minInputs || inputCount() > maxInputs)
        fail("has " + std::to_string(inputCount()) + " inputs, expected " + std::to_string(minInputs) +
             (maxInputs != minInputs ? " to " + std::to_string(maxInputs) : ""));
    if (outputCount() != outputs)
        fail("has " + std::to_string(outputCount()) + " outputs, expected " + std::to_string(outputs));
}

Tensor& OpContext::input(std::size_t i) const {
    Tensor* tensor = optionalInput(i);
    if (tensor == nullptr) fail("leaves out its required input " + std::to_string(i));
    return *tensor;
}

Tensor* OpContext::optionalInput(std::size_t i) const {
    if (i >= op_.inputs.size() || op_.inputs[i] < 0) return nullptr;
    return &tensors_[static_cast<std::size_t>(op_.inputs[i])];
}

Tensor& OpContext::output(std::size_t i) const { return tensors_[static_cast<std::size_t>(op_.outputs.at(i))]; }

void OpContext::expectType(const Tensor& tensor, ElementType type, const char* role) const {
    if (tensor.type != type)
        fail("needs its " + std::string(role) + " of type " + std::string(elementTypeName(static_cast<int>(type))) +
             ", not " + std::string(elementTypeName(static_cast<int>(tensor.type))));
}

void OpContext::expectShape(const Tensor& tensor, const Shape& shape, const char* role) const {
    if (tensor.shape != shape)
        fail("needs its " + std::string(role) + " of shape " + shapeText(shape) + ", the file gives " + shapeText(tensor.shape));
}

void OpContext::expectConstant(const Tensor& tensor, const char* role) const {
    if (!tensor.isConstant) fail("needs a constant " + std::string(role));
}

// The constant check comes before any data is read, because only a constant has its values at this
// point. INT32 values are widened one by one; INT64 values already have the result's layout and
// are copied whole.
std::vector<std::int64_t> OpContext::constantIntegers(std::size_t i, const char* role) const {
    const Tensor& tensor = input(i);
    expectConstant(tensor, role);
    std::vector<std::int64_t> values(tensor.elementCount);
    if (tensor.type == ElementType::Int32) {
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = tensor.as<std::int32_t>()[k];
    } else if (tensor.type == ElementType::Int64) {
        std::memcpy(values.data(), tensor.data, values.size() * sizeof(std::int64_t));
    } else {
        fail("needs its " + std::string(role) + " as INT32 or INT64");
    }
    return values;
}

// For rank 4, -1 becomes 3 and -4 becomes 0, while 4 and -5 are refused. Rank 0 has no valid axis,
// so every value is refused.
std::size_t OpContext::axis(std::int64_t value, std::size_t rank) const {
    const auto r = static_cast<std::int64_t>(rank);
    if (value < -r || value >= r) fail("names axis " + std::to_string(value) + " of a rank " + std::to_string(rank) + " tensor");
    return static_cast<std::size_t>(value < 0 ? value + r : value);
}

// An infinite bound leaves that side unclamped, and with both infinite applyInPlace does no work.
// For tanh the bounds are not used.
Activation OpContext::activation(std::int8_t fused) const {
    constexpr float inf = INFINITY;
    switch (fused) {
        case fb::ActivationFunctionType_NONE: return {-inf, inf};
        case fb::ActivationFunctionType_RELU: return {0.0f, inf};
        case fb::ActivationFunctionType_RELU_N1_TO_1: return {-1.0f, 1.0f};
        case fb::ActivationFunctionType_RELU6: return {0.0f, 6.0f};
        case fb::ActivationFunctionType_TANH: return {-inf, inf, true};
        default: fail("asks for the unsupported fused activation " + std::to_string(fused));
    }
}

}  // namespace kestrane::tflite
