#include "kestrane/ai/luconv/TfLiteTensorBindings.hpp"

#include "kestrane/ai/JsonReaders.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

// The tensor's elements when it has T's type and at least `count` of them; else a refusal naming it.
template <class T>
void requireTensor(tflite::Interpreter& interpreter, std::int32_t tensorId, std::uint64_t count) {
    if (interpreter.typedTensor<T>(tensorId) == nullptr) {
        throw std::runtime_error("LuConvNodeRunEncoderDecoderFromConfig => tensor " + std::to_string(tensorId) +
                                 " is missing from the model or does not hold " +
                                 std::string(tflite::elementTypeName(static_cast<int>(tflite::elementTypeOf<T>()))) +
                                 " elements");
    }
    const std::size_t available = interpreter.tensor(static_cast<std::size_t>(tensorId)).elementCount;
    if (count > available) {
        throw std::runtime_error("LuConvNodeRunEncoderDecoderFromConfig => the configuration moves " +
                                 std::to_string(count) + " elements through tensor " + std::to_string(tensorId) +
                                 ", which holds only " + std::to_string(available));
    }
}

template <class T>
class TfLiteTensorWriterScalar final : public TfLiteTensorWriter {
public:
    TfLiteTensorWriterScalar(std::int32_t id, std::unique_ptr<ScalarReader<T>> reader)
        : TfLiteTensorWriter(id), reader_(std::move(reader)) {}
    void bind(LuConvContextBase&, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), 1);
    }
    void write(LuConvContextBase& context, tflite::Interpreter& interpreter) override {
        if (T* data = interpreter.typedTensor<T>(tensorId())) data[0] = reader_->read(context);
    }

private:
    std::unique_ptr<ScalarReader<T>> reader_;
};

template <class T>
class TfLiteTensorWriterBuffer final : public TfLiteTensorWriter {
public:
    TfLiteTensorWriterBuffer(std::int32_t id, std::unique_ptr<BufferReader<T>> reader)
        : TfLiteTensorWriter(id), reader_(std::move(reader)) {}
    void bind(LuConvContextBase& context, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), reader_->read(context).size());
    }
    void write(LuConvContextBase& context, tflite::Interpreter& interpreter) override {
        const std::vector<T>& buffer = reader_->read(context);
        if (T* data = interpreter.typedTensor<T>(tensorId())) std::copy(buffer.begin(), buffer.end(), data);
    }

private:
    std::unique_ptr<BufferReader<T>> reader_;
};

template <class T>
class TfLiteTensorWriterRing final : public TfLiteTensorWriter {
public:
    TfLiteTensorWriterRing(std::int32_t id, std::unique_ptr<RingReader<T>> reader)
        : TfLiteTensorWriter(id), reader_(std::move(reader)) {}
    void bind(LuConvContextBase& context, tflite::Interpreter& interpreter) const override {
        reader_->read(context);
        requireTensor<T>(interpreter, tensorId(), 1);
    }
    void write(LuConvContextBase& context, tflite::Interpreter& interpreter) override {
        const FeatureRing& ring = reader_->read(context);
        if (T* data = interpreter.typedTensor<T>(tensorId())) data[0] = static_cast<T>(ring.oldest());
    }

private:
    std::unique_ptr<RingReader<T>> reader_;
};

template <class T>
class TfLiteTensorWriterInitBuffer final : public TfLiteTensorWriter {
public:
    TfLiteTensorWriterInitBuffer(std::int32_t id, T value, std::uint64_t count)
        : TfLiteTensorWriter(id), value_(value), count_(count) {}
    void bind(LuConvContextBase&, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), count_);
    }
    void write(LuConvContextBase&, tflite::Interpreter& interpreter) override {
        if (T* data = interpreter.typedTensor<T>(tensorId())) std::fill_n(data, count_, value_);
    }
    bool isInitializer() const override { return true; }

private:
    T value_;
    std::uint64_t count_;
};

template <class T>
class TfLiteTensorWriterSharded final : public TfLiteTensorWriter {
public:
    TfLiteTensorWriterSharded(std::int32_t id, std::vector<std::unique_ptr<ScalarReader<T>>> readers)
        : TfLiteTensorWriter(id), readers_(std::move(readers)) {}
    void bind(LuConvContextBase&, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), readers_.size());
    }
    void write(LuConvContextBase& context, tflite::Interpreter& interpreter) override {
        T* data = interpreter.typedTensor<T>(tensorId());
        if (data == nullptr) return;
        for (std::size_t i = 0; i < readers_.size(); ++i) data[i] = readers_[i]->read(context);
    }

private:
    std::vector<std::unique_ptr<ScalarReader<T>>> readers_;
};

template <class T>
class TfLiteTensorReaderScalar final : public TfLiteTensorReader {
public:
    TfLiteTensorReaderScalar(std::int32_t id, std::unique_ptr<ScalarWriter<T>> writer)
        : TfLiteTensorReader(id), writer_(std::move(writer)) {}
    void bind(LuConvContextBase&, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), 1);
    }
    void read(LuConvContextBase& context, tflite::Interpreter& interpreter) override {
        if (const T* data = interpreter.typedTensor<T>(tensorId())) writer_->write(context, data[0]);
    }

private:
    std::unique_ptr<ScalarWriter<T>> writer_;
};

template <class T>
class TfLiteTensorReaderBuffer final : public TfLiteTensorReader {
public:
    TfLiteTensorReaderBuffer(std::int32_t id, std::unique_ptr<BufferWriter<T>> writer, std::uint64_t count)
        : TfLiteTensorReader(id), writer_(std::move(writer)), count_(count) {}
    void bind(LuConvContextBase&, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), count_);
    }
    void read(LuConvContextBase& context, tflite::Interpreter& interpreter) override {
        if (const T* data = interpreter.typedTensor<T>(tensorId())) writer_->write(context, data, count_);
    }

private:
    std::unique_ptr<BufferWriter<T>> writer_;
    std::uint64_t count_;
};

template <class T>
class TfLiteTensorReaderInputFeedback final : public TfLiteTensorReader {
public:
    TfLiteTensorReaderInputFeedback(std::int32_t id, std::int32_t inputTensorId, std::uint64_t count)
        : TfLiteTensorReader(id), inputTensorId_(inputTensorId), count_(count) {}
    void bind(LuConvContextBase&, tflite::Interpreter& interpreter) const override {
        requireTensor<T>(interpreter, tensorId(), count_);
        requireTensor<T>(interpreter, inputTensorId_, count_);
    }
    void read(LuConvContextBase&, tflite::Interpreter& interpreter) override {
        const T* from = interpreter.typedTensor<T>(tensorId());
        T* to = interpreter.typedTensor<T>(inputTensorId_);
        if (from != nullptr && to != nullptr) std::copy_n(from, count_, to);
    }

private:
    std::int32_t inputTensorId_;
    std::uint64_t count_;
};

[[noreturn]] void wrongNature(const ConfigReference& reference) {
    error::throwParseError("Wrong nature for reference " + reference.name + "(" +
                           std::to_string(static_cast<std::int32_t>(reference.nature)) + ")");
}

// A negative size from the configuration would become a huge count.
std::uint64_t entryCount(const EncoderDecoderTensorEntry& entry) {
    if (entry.size < 0) error::throwParseError("The size of " + entry.name + " is negative");
    return static_cast<std::uint64_t>(entry.size);
}

template <class T>
std::unique_ptr<TfLiteTensorWriter> buildTensorWriter(const LuConvSections& sections,
                                                      const EncoderDecoderTensorEntry& entry) {
    const ConfigReference& reference = entry.reference;
    switch (reference.nature) {
        case ReferenceNature::Scalar:
            return std::make_unique<TfLiteTensorWriterScalar<T>>(entry.tensorId,
                                                                 makeScalarReader<T>(sections, reference));
        case ReferenceNature::Buffer: {
            const FeatureEntry& feature = lookupOrThrow(sections.featureBuffers, "feature_buffers", reference.name);
            checkSizeConsistency(feature, reference);
            return std::make_unique<TfLiteTensorWriterBuffer<T>>(
                entry.tensorId, std::make_unique<BufferReaderContextFeature<T>>(feature.id));
        }
        case ReferenceNature::Zeros:
            return std::make_unique<TfLiteTensorWriterInitBuffer<T>>(entry.tensorId, static_cast<T>(reference.value),
                                                                     reference.size);
        case ReferenceNature::Ring: {
            const FeatureEntry& feature = lookupOrThrow(sections.featureRings, "feature_rings", reference.name);
            return std::make_unique<TfLiteTensorWriterRing<T>>(entry.tensorId,
                                                               std::make_unique<RingReaderContextFeature<T>>(feature.id));
        }
        case ReferenceNature::Sharded: {
            const ShardedTensorEntry& sharded =
                lookupOrThrow(sections.shardedTensors, "sharded_tensors", reference.name);
            std::vector<std::unique_ptr<ScalarReader<T>>> readers;
            for (const ConfigReference& shard : sharded.shards) readers.push_back(makeScalarReader<T>(sections, shard));
            return std::make_unique<TfLiteTensorWriterSharded<T>>(entry.tensorId, std::move(readers));
        }
        default:
            wrongNature(reference);
    }
}

template <class T>
std::unique_ptr<TfLiteTensorReader> buildTensorReader(const LuConvSections& sections,
                                                      const EncoderDecoderConfig& config,
                                                      const EncoderDecoderTensorEntry& entry) {
    const ConfigReference& reference = entry.reference;
    switch (reference.nature) {
        case ReferenceNature::Scalar:
            return std::make_unique<TfLiteTensorReaderScalar<T>>(entry.tensorId,
                                                                 makeScalarWriter<T>(sections, reference));
        case ReferenceNature::Buffer: {
            const FeatureEntry& feature = lookupOrThrow(sections.featureBuffers, "feature_buffers", reference.name);
            checkSizeConsistency(feature, reference);
            return std::make_unique<TfLiteTensorReaderBuffer<T>>(
                entry.tensorId, std::make_unique<BufferWriterContextFeature<T>>(feature.id), reference.size);
        }
        case ReferenceNature::Input: {
            const EncoderDecoderTensorEntry& input = findEncoderDecoderInput(config, reference.name);
            return std::make_unique<TfLiteTensorReaderInputFeedback<T>>(entry.tensorId, input.tensorId,
                                                                        entryCount(input));
        }
        default:
            wrongNature(reference);
    }
}

enum class TensorElement { Float, Int32, Int64 };

TensorElement elementOf(const std::string& type) {
    if (type == "float" || type == "boolean") return TensorElement::Float;
    if (type == "int32") return TensorElement::Int32;
    if (type == "int64") return TensorElement::Int64;
    throw error::KsParseError("Unknown type found during parsing of the config file: " + type);
}

}  // namespace

TfLiteTensorBindings buildTensorBindings(const LuConvSections& sections, const nlohmann::json& root) {
    const EncoderDecoderConfig config = readEncoderDecoderConfig(root);
    TfLiteTensorBindings bindings;
    for (const auto& [name, entry] : config.inputs) {
        switch (elementOf(entry.type)) {
            case TensorElement::Float: bindings.tensorWriters.push_back(buildTensorWriter<float>(sections, entry)); break;
            case TensorElement::Int32:
                bindings.tensorWriters.push_back(buildTensorWriter<std::int32_t>(sections, entry));
                break;
            case TensorElement::Int64:
                bindings.tensorWriters.push_back(buildTensorWriter<std::int64_t>(sections, entry));
                break;
        }
    }
    for (const auto& [name, entry] : config.outputs) {
        switch (elementOf(entry.type)) {
            case TensorElement::Float:
                bindings.tensorReaders.push_back(buildTensorReader<float>(sections, config, entry));
                break;
            case TensorElement::Int32:
                bindings.tensorReaders.push_back(buildTensorReader<std::int32_t>(sections, config, entry));
                break;
            case TensorElement::Int64:
                bindings.tensorReaders.push_back(buildTensorReader<std::int64_t>(sections, config, entry));
                break;
        }
    }
    return bindings;
}

void bindTensors(const TfLiteTensorBindings& bindings, LuConvContextBase& context, tflite::Interpreter& interpreter) {
    for (const auto& writer : bindings.tensorWriters) writer->bind(context, interpreter);
    for (const auto& reader : bindings.tensorReaders) reader->bind(context, interpreter);
}

}  // namespace kestrane::ai
