#pragma once

#include "kestrane/tflite/Interpreter.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace kestrane::ai {

// One TensorFlow Lite model with the interpreter that runs it, brought to a ready, zeroed state. The model
// is read in place from modelBuffer, which therefore stays unchanged while the model lives.
class TfLiteInterpreter {
public:
    TfLiteInterpreter() = default;
    TfLiteInterpreter(const TfLiteInterpreter&) = delete;
    TfLiteInterpreter& operator=(const TfLiteInterpreter&) = delete;

    // Verifies and checks the model in modelBuffer, allocates its tensors, resets its variables and zeroes
    // its inputs. Throws std::runtime_error (a tflite::ModelError for a model that cannot be run) on failure.
    void loadFromInternalBuffer();
    // Every input tensor's bytes to zero; inputs of a type other than float32, int32 or int64 are refused.
    void zeroInputTensors();

    // Null until loaded.
    tflite::Interpreter* interpreter() { return interpreter_.get(); }

    std::vector<std::uint8_t> modelBuffer;

private:
    std::unique_ptr<tflite::Interpreter> interpreter_;
};

// Fills an interpreter's model buffer with the bytes of a model file.
class TfLiteModelBuilder {
public:
    virtual ~TfLiteModelBuilder() = default;
    virtual void loadModel(const std::filesystem::path& path, TfLiteInterpreter& interpreter) = 0;
};

// A model file encrypted as every voice file is, decrypted straight into the model buffer.
class EncryptedTfLiteModelBuilder final : public TfLiteModelBuilder {
public:
    EncryptedTfLiteModelBuilder(const std::uint8_t* key, const std::uint8_t* iv);
    void loadModel(const std::filesystem::path& path, TfLiteInterpreter& interpreter) override;

private:
    std::vector<std::uint8_t> key_;
    std::vector<std::uint8_t> iv_;
};

}  // namespace kestrane::ai
