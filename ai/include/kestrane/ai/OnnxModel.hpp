#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace kestrane::ai {

// One ONNX Runtime session on the CPU, with zeroed input tensors that view buffers owned here and output
// tensors over buffers owned here too, both bound to the session once, so that a run moves no tensor
// memory. The runtime still allocates its own bookkeeping at every run (about a dozen small blocks, even
// with bound tensors), so a run never happens on the audio thread: the inline processor form runs a
// block's frames on a thread of its own (KsAiProcessorMonolithic), the other form on its worker. Runtime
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

    // One run over every input (one value per input, in the session's input order; tensors other than
    // those initInputs made are bound at their first run) and every output. Returns the outputs in the
    // session's output order: the model's own tensors, overwritten by the next run. An output whose shape
    // is not fixed is allocated by the runtime at each run.
    const std::vector<Ort::Value>& run(const std::vector<Ort::Value>& inputs);

    Ort::Session& session() { return *session_; }

private:
    void setOptions(std::uint16_t threadCount);
    void cacheNames();
    void bindOutputs();
    void bindInput(std::size_t position, const Ort::Value& value);

    std::vector<std::vector<float>> floatInputs_;
    std::vector<std::vector<std::int32_t>> intInputs_;
    Ort::Env environment_;
    Ort::SessionOptions options_;
    std::unique_ptr<Ort::Session> session_;
    std::vector<Ort::AllocatedStringPtr> nameStorage_;
    std::vector<const char*> inputNames_;
    std::vector<const char*> outputNames_;
    Ort::RunOptions runOptions_;
    Ort::IoBinding binding_{nullptr};
    std::vector<const void*> boundInputs_;  // the data each bound input views
    std::vector<std::vector<std::uint64_t>> outputBuffers_;
    std::vector<Ort::Value> outputs_;
    bool runtimeSizedOutputs_ = false;
};

}  // namespace kestrane::ai
