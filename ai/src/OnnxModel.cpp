#include "kestrane/ai/OnnxModel.hpp"

#include "kestrane/ai/AesFile.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

// Bytes per element of the types an output buffer is made for; 0 for the others (text, say).
std::size_t elementBytes(ONNXTensorElementDataType type) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return 1;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return 2;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return 4;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return 8;
        default: return 0;
    }
}

Ort::MemoryInfo cpuMemory() { return Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault); }

}  // namespace

OnnxModel::OnnxModel(const std::filesystem::path& modelPath, std::uint16_t threadCount, bool encrypted)
    : environment_(ORT_LOGGING_LEVEL_WARNING, "") {
    setOptions(threadCount);
    if (encrypted) {
        const std::vector<std::uint8_t> model = sys::readDecryptedModelFile(modelPath);
        session_ = std::make_unique<Ort::Session>(environment_, model.data(), model.size(), options_);
    } else {
        session_ = std::make_unique<Ort::Session>(environment_, modelPath.c_str(), options_);
    }
    cacheNames();
    bindOutputs();
}

OnnxModel::OnnxModel(const void* modelBytes, std::size_t byteCount, std::uint16_t threadCount)
    : environment_(ORT_LOGGING_LEVEL_WARNING, "") {
    setOptions(threadCount);
    session_ = std::make_unique<Ort::Session>(environment_, modelBytes, byteCount, options_);
    cacheNames();
    bindOutputs();
}

void OnnxModel::setOptions(std::uint16_t threadCount) {
    options_.SetIntraOpNumThreads(threadCount);
    options_.SetInterOpNumThreads(threadCount);
    options_.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // The runtime's own intermediate tensors come from its arena, laid out once by the first runs.
    options_.EnableCpuMemArena();
    options_.EnableMemPattern();
}

void OnnxModel::cacheNames() {
    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t i = 0; i < session_->GetInputCount(); ++i) {
        inputNames_.push_back(nameStorage_.emplace_back(session_->GetInputNameAllocated(i, allocator)).get());
    }
    for (std::size_t i = 0; i < session_->GetOutputCount(); ++i) {
        outputNames_.push_back(nameStorage_.emplace_back(session_->GetOutputNameAllocated(i, allocator)).get());
    }
}

void OnnxModel::bindOutputs() {
    binding_ = Ort::IoBinding(*session_);
    boundInputs_.assign(inputNames_.size(), nullptr);
    const Ort::MemoryInfo memory = cpuMemory();
    for (std::size_t i = 0; i < outputNames_.size(); ++i) {
        const Ort::TypeInfo type = session_->GetOutputTypeInfo(i);
        const auto tensor = type.GetTensorTypeAndShapeInfo();
        const std::vector<std::int64_t> shape = tensor.GetShape();
        std::size_t count = 1;
        bool fixed = true;
        for (const std::int64_t dimension : shape) {
            fixed = fixed && dimension > 0;
            count *= fixed ? static_cast<std::size_t>(dimension) : 0;
        }
        const std::size_t bytes = count * elementBytes(tensor.GetElementType());
        if (!fixed || bytes == 0) {
            runtimeSizedOutputs_ = true;
            binding_.BindOutput(outputNames_[i], memory);
            outputs_.emplace_back(nullptr);
            continue;
        }
        std::vector<std::uint64_t>& buffer = outputBuffers_.emplace_back((bytes + 7) / 8, 0);
        outputs_.push_back(Ort::Value::CreateTensor(memory, buffer.data(), bytes, shape.data(), shape.size(),
                                                    tensor.GetElementType()));
        binding_.BindOutput(outputNames_[i], outputs_.back());
    }
}

void OnnxModel::bindInput(std::size_t position, const Ort::Value& value) {
    binding_.BindInput(inputNames_[position], value);
    boundInputs_[position] = value.GetTensorRawData();
}

void OnnxModel::initInputs(std::vector<Ort::Value>& values, std::vector<std::int64_t>& counts) {
    // Nothing stays bound to the buffers about to go.
    binding_.ClearBoundInputs();
    boundInputs_.assign(inputNames_.size(), nullptr);
    floatInputs_.clear();
    intInputs_.clear();
    values.clear();
    counts.clear();
    // The views must not move when a later buffer is added.
    floatInputs_.reserve(session_->GetInputCount());
    intInputs_.reserve(session_->GetInputCount());
    const Ort::MemoryInfo memory = cpuMemory();
    for (std::size_t i = 0; i < session_->GetInputCount(); ++i) {
        const Ort::TypeInfo type = session_->GetInputTypeInfo(i);
        const auto tensor = type.GetTensorTypeAndShapeInfo();
        const std::vector<std::int64_t> shape = tensor.GetShape();
        std::int64_t count = 1;
        for (const std::int64_t dimension : shape) {
            if (dimension <= 0) {
                throw std::runtime_error("OnnxModel::initInputs => tensor " + std::to_string(i) +
                                         " has a dimension that is not fixed (" + std::to_string(dimension) +
                                         "); only fixed shapes are supported");
            }
            count *= dimension;
        }
        counts.push_back(count);
        const ONNXTensorElementDataType elementType = tensor.GetElementType();
        if (elementType == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            std::vector<float>& buffer = floatInputs_.emplace_back(static_cast<std::size_t>(count), 0.0f);
            values.push_back(
                Ort::Value::CreateTensor<float>(memory, buffer.data(), buffer.size(), shape.data(), shape.size()));
        } else if (elementType == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32) {
            std::vector<std::int32_t>& buffer = intInputs_.emplace_back(static_cast<std::size_t>(count), 0);
            values.push_back(Ort::Value::CreateTensor<std::int32_t>(memory, buffer.data(), buffer.size(), shape.data(),
                                                                    shape.size()));
        } else {
            throw std::runtime_error("OnnxModel::initInputs => unknown element type for tensor " + std::to_string(i) +
                                     ": " + std::to_string(static_cast<int>(elementType)));
        }
        bindInput(i, values.back());
    }
}

const std::vector<Ort::Value>& OnnxModel::run(const std::vector<Ort::Value>& inputs) {
    if (inputs.size() != inputNames_.size()) {
        throw std::runtime_error("OnnxModel::run => " + std::to_string(inputs.size()) + " inputs given to a model of " +
                                 std::to_string(inputNames_.size()));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].GetTensorRawData() != boundInputs_[i]) {
            bindInput(i, inputs[i]);
        }
    }
    session_->Run(runOptions_, binding_);
    if (runtimeSizedOutputs_) {
        outputs_ = binding_.GetOutputValues();
    }
    return outputs_;
}

}  // namespace kestrane::ai
