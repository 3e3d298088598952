#include "kestrane/ai/TfLiteInterpreter.hpp"

#include "kestrane/ai/AesFile.hpp"
#include "kestrane/tflite/ModelError.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrane::ai {

void TfLiteInterpreter::loadFromInternalBuffer() {
    if (modelBuffer.empty())
        throw std::runtime_error(
            "class std::runtime_error: Tried to call loadFromInternalBuffer() but internal buffer is empty\n");
    interpreter_.reset();
    auto built = std::make_unique<tflite::Interpreter>(tflite::Model::fromBuffer(modelBuffer));
    try {
        built->allocateTensors();
    } catch (const tflite::ModelError& error) {
        throw tflite::ModelError("TfLiteInterpreter::AllocateTensors() returned error status: 1 (" + std::string(error.what()) + ")");
    }
    built->resetVariableTensors();
    interpreter_ = std::move(built);
    zeroInputTensors();
}

void TfLiteInterpreter::zeroInputTensors() {
    if (!interpreter_) return;
    for (const auto index : interpreter_->inputs()) {
        const tflite::Tensor& tensor = interpreter_->tensor(static_cast<std::size_t>(index));
        switch (tensor.type) {
            case tflite::ElementType::Float32:
            case tflite::ElementType::Int32:
            case tflite::ElementType::Int64:
                std::memset(tensor.data, 0, tensor.byteSize());
                break;
            default:
                throw std::runtime_error("Unknown type found: " + std::to_string(static_cast<int>(tensor.type)));
        }
    }
}

EncryptedTfLiteModelBuilder::EncryptedTfLiteModelBuilder(const std::uint8_t* key, const std::uint8_t* iv)
    : key_(key, key + 32), iv_(iv, iv + 16) {}

void EncryptedTfLiteModelBuilder::loadModel(const std::filesystem::path& path, TfLiteInterpreter& interpreter) {
    sys::AesFile file(path, std::ios::in | std::ios::binary, true);
    file.readDecrypted(key_.data(), iv_.data(), interpreter.modelBuffer);
}

}  // namespace kestrane::ai
