#pragma once

#include "kestrane/ai/luconv/ContextReaders.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/tflite/Interpreter.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::ai {

// Feeds one network input from the context before a run. bind checks, once the model is known, that the
// tensor exists with the element type and at least the elements write copies (std::runtime_error naming
// the tensor otherwise), so write never reaches past a tensor.
class TfLiteTensorWriter {
public:
    explicit TfLiteTensorWriter(std::int32_t tensorId) : tensorId_(tensorId) {}
    virtual ~TfLiteTensorWriter() = default;
    virtual void bind(LuConvContextBase& context, tflite::Interpreter& interpreter) const = 0;
    virtual void write(LuConvContextBase& context, tflite::Interpreter& interpreter) = 0;
    // Zero fills run when the network is set up and at every reset, not per run.
    virtual bool isInitializer() const { return false; }
    std::int32_t tensorId() const { return tensorId_; }

private:
    std::int32_t tensorId_;
};

// Stores one network output after a run, into the context or back into an input.
class TfLiteTensorReader {
public:
    explicit TfLiteTensorReader(std::int32_t tensorId) : tensorId_(tensorId) {}
    virtual ~TfLiteTensorReader() = default;
    virtual void bind(LuConvContextBase& context, tflite::Interpreter& interpreter) const = 0;
    virtual void read(LuConvContextBase& context, tflite::Interpreter& interpreter) = 0;
    std::int32_t tensorId() const { return tensorId_; }

private:
    std::int32_t tensorId_;
};

struct TfLiteTensorBindings {
    std::vector<std::unique_ptr<TfLiteTensorWriter>> tensorWriters;
    std::vector<std::unique_ptr<TfLiteTensorReader>> tensorReaders;
};

// Reads "encoder_decoder_config" of the root and builds one writer per input and one reader per output,
// resolving names in `sections` (KsParseErrors for bad types, natures, names and sizes).
TfLiteTensorBindings buildTensorBindings(const LuConvSections& sections, const nlohmann::json& root);

// Checks every binding against the model (see TfLiteTensorWriter::bind).
void bindTensors(const TfLiteTensorBindings& bindings, LuConvContextBase& context, tflite::Interpreter& interpreter);

}  // namespace kestrane::ai
