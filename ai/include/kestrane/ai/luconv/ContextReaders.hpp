#pragma once

#include "kestrane/ai/luconv/LuConvContextBase.hpp"
#include "kestrane/ai/luconv/TensorEntries.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::error {

// A context buffer too short for what was to be written into it; nothing was written.
class KsBufferError : public std::out_of_range {
public:
    explicit KsBufferError(const std::string& message) : std::out_of_range(message) {}
};

}  // namespace kestrane::error

namespace kestrane::ai {

// The entry tables of a configured voice's context sections, by entry name.
struct LuConvSections {
    std::unordered_map<std::string, ScalarEntry> configScalars;
    std::unordered_map<std::string, ScalarEntry> modelConfigScalars;
    std::unordered_map<std::string, ShardedTensorEntry> shardedTensors;
    std::unordered_map<std::string, ScalarEntry> featureScalars;
    std::unordered_map<std::string, FeatureEntry> featureBuffers;
    std::unordered_map<std::string, FeatureEntry> featureRings;
};

// One value of the context, bound once (table and index, or a constant) and read or written per block
// without any lookup. T is float, std::int32_t or std::int64_t.
template <class T>
class ScalarReader {
public:
    virtual ~ScalarReader() = default;
    virtual T read(LuConvContextBase& context) = 0;
};
template <class T>
class BufferReader {
public:
    virtual ~BufferReader() = default;
    virtual std::vector<T>& read(LuConvContextBase& context) = 0;
};
template <class T>
class RingReader {
public:
    virtual ~RingReader() = default;
    virtual FeatureRing& read(LuConvContextBase& context) = 0;
};
template <class T>
class ScalarWriter {
public:
    virtual ~ScalarWriter() = default;
    virtual void write(LuConvContextBase& context, T value) = 0;
};
template <class T>
class BufferWriter {
public:
    virtual ~BufferWriter() = default;
    virtual void write(LuConvContextBase& context, const T* data, std::uint64_t count) = 0;
};

template <class T>
class ScalarReaderConstant final : public ScalarReader<T> {
public:
    explicit ScalarReaderConstant(T value) : value_(value) {}
    T read(LuConvContextBase&) override { return value_; }

private:
    T value_;
};

// A scalar of one of the three tables of the context.
template <class T, std::vector<ContextScalar> LuConvContextBase::*Table>
class ScalarReaderContext final : public ScalarReader<T> {
public:
    explicit ScalarReaderContext(std::int32_t id) : id_(id) {}
    T read(LuConvContextBase& context) override {
        return (context.*Table)[static_cast<std::size_t>(id_)].template get<T>();
    }

private:
    std::int32_t id_;
};
template <class T>
using ScalarReaderContextConfig = ScalarReaderContext<T, &LuConvContextBase::configScalars>;
template <class T>
using ScalarReaderContextModelConfig = ScalarReaderContext<T, &LuConvContextBase::modelConfigScalars>;
template <class T>
using ScalarReaderContextFeature = ScalarReaderContext<T, &LuConvContextBase::featureScalars>;

template <class T, std::vector<ContextScalar> LuConvContextBase::*Table>
class ScalarWriterContext final : public ScalarWriter<T> {
public:
    explicit ScalarWriterContext(std::int32_t id) : id_(id) {}
    void write(LuConvContextBase& context, T value) override {
        (context.*Table)[static_cast<std::size_t>(id_)].template set<T>(value);
    }

private:
    std::int32_t id_;
};
template <class T>
using ScalarWriterContextConfig = ScalarWriterContext<T, &LuConvContextBase::configScalars>;
template <class T>
using ScalarWriterContextFeature = ScalarWriterContext<T, &LuConvContextBase::featureScalars>;

template <class T>
class BufferReaderContextFeature final : public BufferReader<T> {
public:
    explicit BufferReaderContextFeature(std::int32_t id) : id_(id) {}
    std::vector<T>& read(LuConvContextBase& context) override { return context.getFeatureBuffer<T>(id_); }

private:
    std::int32_t id_;
};

template <class T>
class RingReaderContextFeature final : public RingReader<T> {
public:
    explicit RingReaderContextFeature(std::int32_t id) : id_(id) {}
    FeatureRing& read(LuConvContextBase& context) override { return context.getFeatureRing<T>(id_); }

private:
    std::int32_t id_;
};

template <class T>
class BufferWriterContextFeature final : public BufferWriter<T> {
public:
    explicit BufferWriterContextFeature(std::int32_t id) : id_(id) {}
    // Copies count elements to the front of the buffer; a buffer shorter than count is a KsBufferError.
    void write(LuConvContextBase& context, const T* data, std::uint64_t count) override;

private:
    std::int32_t id_;
};

// The source of the reference decides (its nature is not consulted); names resolve in `sections`.
template <class T>
std::unique_ptr<ScalarReader<T>> makeScalarReader(const LuConvSections& sections, const ConfigReference& reference);
// Only config and feature scalars can receive a value.
template <class T>
std::unique_ptr<ScalarWriter<T>> makeScalarWriter(const LuConvSections& sections, const ConfigReference& reference);

}  // namespace kestrane::ai
