#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace kestrane::ai {

// One ONNX Runtime session on the CPU, with zeroed input tensors that view buffers owned here. Runtime
// failures surface as Ort::Exception.
class OnnxModel {
public:
    // From a model file; an encrypted one is decrypted in memory with the model key and IV.
    OnnxModel(const std::filesystem::path& modelPath, std::uint16_t threadCount, bool encrypted);
    // From a plaintext model in memory (needed only during the call).
    OnnxModel(const void* modelBytes, std::size_t byteCount, std::uint16_t threadCount);
    OnnxModel(const OnnxModel&) = delete;
    OnnxModel& operator=(const OnnxModel&) = delete;

    // Rebuilds the input buffers: one zeroed tensor per model input, in the session's input order, and
    // its element count. Inputs other than float and int32, or with a dimension that is not fixed and
    // positive, throw std::runtime_error.
    void initInputs(std::vector<Ort::Value>& values, std::vector<std::int64_t>& counts);

    // One run over every input and output; the outputs in the session's output order.
    std::vector<Ort::Value> run(const std::vector<Ort::Value>& inputs);

    Ort::Session& session() { return *session_; }

private:
    void setOptions(std::uint16_t threadCount);
    // The names are fetched once: the run path then allocates only what the runtime does.
    void cacheNames();

    std::vector<std::vector<float>> floatInputs_;
    std::vector<std::vector<std::int32_t>> intInputs_;
    Ort::Env environment_;
    Ort::SessionOptions options_;
    std::unique_ptr<Ort::Session> session_;
    std::vector<Ort::AllocatedStringPtr> nameStorage_;
    std::vector<const char*> inputNames_;
    std::vector<const char*> outputNames_;
    Ort::RunOptions runOptions_;
};

}  // namespace kestrane::ai
