/*
 * Turns references from a parsed configuration into small reader and writer objects for the value
 * types float, int32 and int64. Names are resolved to ids while such an object is made, so using
 * it later needs no search by name. Arrays go through a buffer writer that checks the length
 * against the context's buffer.
 */
#include "kestrane/ai/luconv/ContextReaders.hpp"

#include "kestrane/ai/JsonReaders.hpp"

#include <algorithm>

namespace kestrane::ai {
namespace {

// Error messages show the source as a number, which also works for a value that matches no
// enumerator.
std::string sourceNumber(const ConfigReference& reference) {
    return std::to_string(static_cast<std::int32_t>(reference.source));
}

}  // namespace

// The buffer is never resized. Too many items are refused before the first is copied, so the old
// content stays whole; fewer items leave the rest as it was. For a buffer of 256, 300 items throw
// and 200 leave the last 56 untouched.
template <class T>
void BufferWriterContextFeature<T>::write(LuConvContextBase& context, const T* data, std::uint64_t count) {
    std::vector<T>& buffer = context.getFeatureBuffer<T>(id_);
    if (count > buffer.size()) {
        throw error::KsBufferError("class kestrane::error::KsBufferError: BufferWriterContextFeature: tried to write " +
                                   std::to_string(count) + " items into a context buffer (ID " + std::to_string(id_) +
                                   ") that is only " + std::to_string(buffer.size()) + " elements long\n");
    }
    std::copy_n(data, count, buffer.begin());
}

// The source decides which name table is searched, so the same name can stand for different ids in
// different sections. The table's name is passed along with the reference's name.
template <class T>
std::unique_ptr<ScalarReader<T>> makeScalarReader(const LuConvSections& sections, const ConfigReference& reference) {
    switch (reference.source) {
        case ReferenceSource::Constant:
            // A constant needs no lookup. For an integer T the cast drops any fraction, so 2.7
            // would read as 2.
            return std::make_unique<ScalarReaderConstant<T>>(static_cast<T>(reference.value));
        case ReferenceSource::ConfigScalars:
            return std::make_unique<ScalarReaderContextConfig<T>>(
                lookupOrThrow(sections.configScalars, "config_scalars", reference.name).id);
        case ReferenceSource::ModelConfigScalars:
            return std::make_unique<ScalarReaderContextModelConfig<T>>(
                lookupOrThrow(sections.modelConfigScalars, "model_config_scalars", reference.name).id);
        case ReferenceSource::Features:
            return std::make_unique<ScalarReaderContextFeature<T>>(
                lookupOrThrow(sections.featureScalars, "feature_scalars", reference.name).id);
        // No value is returned on this path, so throwParseError must not come back.
        default:
            error::throwParseError("Unknown scalar reader source: " + sourceNumber(reference));
    }
}

// Only configuration scalars and features can be written. A reference to a constant or to a model
// configuration scalar is a valid source for reading but ends in the error below.
template <class T>
std::unique_ptr<ScalarWriter<T>> makeScalarWriter(const LuConvSections& sections, const ConfigReference& reference) {
    switch (reference.source) {
        case ReferenceSource::ConfigScalars:
            return std::make_unique<ScalarWriterContextConfig<T>>(
                lookupOrThrow(sections.configScalars, "config_scalars", reference.name).id);
        case ReferenceSource::Features:
            return std::make_unique<ScalarWriterContextFeature<T>>(
                lookupOrThrow(sections.featureScalars, "feature_scalars", reference.name).id);
        default:
            error::throwParseError("Unknown scalar writer source: " + sourceNumber(reference));
    }
}

// The template bodies are visible only in this source file, so other files can link only against
// the types instantiated here. A further value type needs its own line for the buffer writer, the
// reader and the writer.
template class BufferWriterContextFeature<float>;
template class BufferWriterContextFeature<std::int32_t>;
template class BufferWriterContextFeature<std::int64_t>;
template std::unique_ptr<ScalarReader<float>> makeScalarReader<float>(const LuConvSections&, const ConfigReference&);
template std::unique_ptr<ScalarReader<std::int32_t>> makeScalarReader<std::int32_t>(const LuConvSections&,
                                                                                    const ConfigReference&);
template std::unique_ptr<ScalarReader<std::int64_t>> makeScalarReader<std::int64_t>(const LuConvSections&,
                                                                                    const ConfigReference&);
template std::unique_ptr<ScalarWriter<float>> makeScalarWriter<float>(const LuConvSections&, const ConfigReference&);
template std::unique_ptr<ScalarWriter<std::int32_t>> makeScalarWriter<std::int32_t>(const LuConvSections&,
                                                                                    const ConfigReference&);
template std::unique_ptr<ScalarWriter<std::int64_t>> makeScalarWriter<std::int64_t>(const LuConvSections&,
                                                                                    const ConfigReference&);

}  // namespace kestrane::ai
