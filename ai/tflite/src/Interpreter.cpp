#include "kestrane/tflite/Interpreter.hpp"
#include "kestrane/tflite/ModelError.hpp"

#include "Kernel.hpp"
#include "Limits.hpp"
#include "Refusal.hpp"
#include "OpContext.hpp"
#include "OperatorNames.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane::tflite {

namespace {

constexpr std::size_t kTensorAlignment = 64;

std::string describedTensor(std::size_t index, const TensorDescription& description) {
    return "tensor " + std::to_string(index) + (description.name.empty() ? "" : " (" + description.name + ")");
}

float halfToFloat(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    const float sign = (half & 0x8000) != 0 ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

bool isQuantizedInteger(const TensorDescription& description) {
    const auto type = static_cast<ElementType>(description.fileType);
    return (type == ElementType::Int8 || type == ElementType::UInt8) && !description.quantization.scales.empty();
}

// Weights stored narrow become float32 at load, so every kernel computes on float32 alone.
ElementType runtimeType(std::size_t index, const TensorDescription& description) {
    const auto type = static_cast<ElementType>(description.fileType);
    const bool constant = !description.constantData.empty();
    if (type == ElementType::Float16 || isQuantizedInteger(description)) {
        if (!constant) refuseModel(describedTensor(index, description) + " is a quantized or FLOAT16 activation, which is not supported");
        return ElementType::Float32;
    }
    return type;
}

void dequantize(const TensorDescription& description, float* out) {
    const auto& q = description.quantization;
    std::size_t inner = 1;
    std::size_t channels = 1;
    if (q.scales.size() > 1) {
        const auto axis = static_cast<std::size_t>(q.axis);
        for (std::size_t d = axis + 1; d < description.shape.size(); ++d) inner *= static_cast<std::size_t>(description.shape[d]);
        channels = static_cast<std::size_t>(description.shape[axis]);
    }
    const bool isUnsigned = static_cast<ElementType>(description.fileType) == ElementType::UInt8;
    for (std::size_t i = 0; i < description.elementCount; ++i) {
        const std::size_t channel = channels > 1 ? (i / inner) % channels : 0;
        const std::int64_t zeroPoint = q.zeroPoints.size() > 1 ? q.zeroPoints[channel] : q.zeroPoints.empty() ? 0 : q.zeroPoints[0];
        const std::uint8_t byte = description.constantData[i];
        const std::int64_t value = isUnsigned ? byte : static_cast<std::int8_t>(byte);
        out[i] = q.scales[channel] * static_cast<float>(value - zeroPoint);
    }
}

// Each first-axis row's scale of an int8 constant whose zero points are all 0; empty when it has none such.
std::vector<float> narrowRowScales(const TensorDescription& description) {
    const auto& q = description.quantization;
    if (static_cast<ElementType>(description.fileType) != ElementType::Int8 || q.scales.empty() ||
        description.shape.empty() || description.constantData.empty())
        return {};
    if (std::any_of(q.zeroPoints.begin(), q.zeroPoints.end(), [](std::int64_t zero) { return zero != 0; }))
        return {};
    const auto rows = static_cast<std::size_t>(description.shape[0]);
    if (q.scales.size() == 1)
        return std::vector<float>(rows, q.scales[0]);
    if (q.axis == 0 && q.scales.size() == rows)
        return q.scales;
    return {};
}

}  // namespace

Interpreter::Interpreter(Model model) : model_(std::move(model)) {
    const auto& descriptions = model_.tensors();
    tensors_.resize(descriptions.size());
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        Tensor& tensor = tensors_[i];
        tensor.type = runtimeType(i, descriptions[i]);
        tensor.shape = descriptions[i].shape;
        tensor.name = descriptions[i].name;
        tensor.isConstant = !descriptions[i].constantData.empty();
        tensor.isVariable = descriptions[i].isVariable;
        tensor.elementCount = descriptions[i].elementCount;
        tensor.narrowRowScales = narrowRowScales(descriptions[i]);
        if (!tensor.narrowRowScales.empty())
            tensor.narrowValues = reinterpret_cast<const std::int8_t*>(descriptions[i].constantData.data());
    }
    for (std::size_t i = 0; i < model_.operators().size(); ++i) {
        const auto& op = model_.operators()[i];
        const KernelEntry* entry = findKernel(op.code);
        const std::string named = "operator " + std::to_string(i) + " (" + std::string(operatorName(op.code)) + ")";
        if (entry == nullptr) refuseModel("the operator " + std::string(operatorName(op.code)) + " is not supported (" + named + ")");
        if (op.version < 1 || op.version > entry->maxVersion)
            refuseModel(named + " asks for version " + std::to_string(op.version) + ", this interpreter runs versions 1 to " +
                   std::to_string(entry->maxVersion));
        entries_.push_back(entry);
    }
}

Interpreter::~Interpreter() = default;

void Interpreter::allocateTensors() {
    if (allocated_) return;
    placeTensors();
    loadConstants();
    kernels_.clear();
    for (std::size_t i = 0; i < model_.operators().size(); ++i) {
        OpContext context(i, model_.operators()[i], tensors_);
        kernels_.push_back(entries_[i]->prepare(context));
    }
    allocated_ = true;
    resetVariableTensors();
}

void Interpreter::placeTensors() {
    std::size_t total = 0;
    for (const Tensor& tensor : tensors_) total += (tensor.byteSize() + kTensorAlignment - 1) / kTensorAlignment * kTensorAlignment;
    if (total > kMaxArenaBytes) refuseModel("the tensors need more than the limit of " + std::to_string(kMaxArenaBytes) + " bytes");
    arena_.assign(total + kTensorAlignment, std::byte{0});
    const auto address = reinterpret_cast<std::uintptr_t>(arena_.data());
    std::size_t offset = (kTensorAlignment - address % kTensorAlignment) % kTensorAlignment;
    for (Tensor& tensor : tensors_) {
        tensor.data = arena_.data() + offset;
        offset += (tensor.byteSize() + kTensorAlignment - 1) / kTensorAlignment * kTensorAlignment;
    }
}

void Interpreter::loadConstants() {
    const auto& descriptions = model_.tensors();
    for (std::size_t i = 0; i < tensors_.size(); ++i) {
        const auto& description = descriptions[i];
        if (description.constantData.empty()) continue;
        const auto fileType = static_cast<ElementType>(description.fileType);
        float* floats = tensors_[i].as<float>();
        if (fileType == ElementType::Float16) {
            for (std::size_t k = 0; k < description.elementCount; ++k) {
                std::uint16_t half;
                std::memcpy(&half, description.constantData.data() + 2 * k, 2);
                floats[k] = halfToFloat(half);
            }
        } else if (isQuantizedInteger(description)) {
            dequantize(description, floats);
        } else {
            std::memcpy(tensors_[i].data, description.constantData.data(), description.constantData.size());
        }
    }
}

void Interpreter::resetVariableTensors() {
    if (!allocated_) return;
    for (Tensor& tensor : tensors_) {
        if (tensor.isVariable) std::memset(tensor.data, 0, tensor.byteSize());
    }
}

bool Interpreter::invoke() noexcept {
    if (!allocated_) return false;
    for (const auto& kernel : kernels_) {
        if (!kernel->run()) return false;
    }
    return true;
}

}  // namespace kestrane::tflite
