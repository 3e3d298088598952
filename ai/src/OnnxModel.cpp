#include "kestrane/ai/OnnxModel.hpp"

#include "kestrane/ai/AesFile.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {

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
}

OnnxModel::OnnxModel(const void* modelBytes, std::size_t byteCount, std::uint16_t threadCount)
    : environment_(ORT_LOGGING_LEVEL_WARNING, "") {
    setOptions(threadCount);
    session_ = std::make_unique<Ort::Session>(environment_, modelBytes, byteCount, options_);
    cacheNames();
}

void OnnxModel::setOptions(std::uint16_t threadCount) {
    options_.SetIntraOpNumThreads(threadCount);
    options_.SetInterOpNumThreads(threadCount);
    options_.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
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

void OnnxModel::initInputs(std::vector<Ort::Value>& values, std::vector<std::int64_t>& counts) {
    floatInputs_.clear();
    intInputs_.clear();
    values.clear();
    counts.clear();
    // The views must not move when a later buffer is added.
    floatInputs_.reserve(session_->GetInputCount());
    intInputs_.reserve(session_->GetInputCount());
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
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
    }
}

std::vector<Ort::Value> OnnxModel::run(const std::vector<Ort::Value>& inputs) {
    return session_->Run(runOptions_, inputNames_.data(), inputs.data(), inputs.size(), outputNames_.data(),
                         outputNames_.size());
}

}  // namespace kestrane::ai
