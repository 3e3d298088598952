#include "kestrane/ai/luconv/TensorEntries.hpp"

#include "kestrane/ai/JsonReaders.hpp"

#include <array>
#include <string_view>

namespace kestrane::ai {
namespace {

using nlohmann::json;

struct ReferencePrefix {
    std::string_view prefix;
    ReferenceSource source;
    ReferenceNature nature;
};

// In the order the prefixes are tried.
constexpr std::array<ReferencePrefix, 7> referencePrefixes{{
    {"config_scalars", ReferenceSource::ConfigScalars, ReferenceNature::Scalar},
    {"model_config_scalars", ReferenceSource::ModelConfigScalars, ReferenceNature::Scalar},
    {"feature_scalars", ReferenceSource::Features, ReferenceNature::Scalar},
    {"feature_buffers", ReferenceSource::Features, ReferenceNature::Buffer},
    {"feature_rings", ReferenceSource::Features, ReferenceNature::Ring},
    {"inputs", ReferenceSource::EncoderDecoderInputs, ReferenceNature::Input},
    {"sharded_tensors", ReferenceSource::ShardedTensors, ReferenceNature::Sharded},
}};

std::vector<std::string> splitAtColons(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == ':') {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(c);
        }
    }
    return pieces;
}

template <class Entry>
void readTensorTable(const json& section, const std::string& sectionName, const std::string& tableName,
                     const std::string& referenceKey, std::unordered_map<std::string, Entry>& table,
                     Entry (*readEntry)(const std::string&, const json&, const std::string&)) {
    const json& members = getJsonObject(section, sectionName, tableName);
    for (const auto& [name, entry] : members.items()) {
        table.emplace(name, readEntry(name, entry, referenceKey));
    }
}

}  // namespace

ConfigReference parseReference(const std::string& text, const json& entry) {
    if (text == "init_zeroes") {
        return {ReferenceSource::Constant, ReferenceNature::Zeros, "", 0.0f, readJsonUInt64(entry, "size")};
    }
    const std::vector<std::string> pieces = splitAtColons(text);
    if (pieces.size() != 2) {
        error::throwParseError("String reference doesn't match the pattern source:name (actual value was " + text + ")");
    }
    for (const ReferencePrefix& prefix : referencePrefixes) {
        if (pieces[0] == prefix.prefix) {
            const std::uint64_t size = prefix.nature == ReferenceNature::Buffer ? readJsonUInt64(entry, "size") : 1;
            return {prefix.source, prefix.nature, pieces[1], 0.0f, size};
        }
    }
    error::throwParseError("String reference doesn't have an accepted source (actual value was " + pieces[0] + ")");
}

ScalarEntry readScalarEntry(const std::string& name, const json& entry) {
    ScalarEntry scalar;
    scalar.id = readJsonInt(entry, "id");
    scalar.type = readJsonString(entry, name, "type");
    if (entry.is_object() && entry.contains("default")) scalar.defaultValue = readJsonFloat(entry, "default");
    if (entry.is_object() && entry.contains("min")) scalar.minValue = readJsonFloat(entry, "min");
    if (entry.is_object() && entry.contains("max")) scalar.maxValue = readJsonFloat(entry, "max");
    if (entry.is_object() && entry.contains("public")) {
        const json& flag = entry.at("public");
        if (!flag.is_boolean()) error::throwParseError("The member \"public\" of " + name + " is not a boolean");
        scalar.isPublic = flag.get<bool>();
    }
    return scalar;
}

FeatureEntry readFeatureEntry(const std::string& name, const json& entry) {
    FeatureEntry feature;
    feature.id = readJsonInt(entry, "id");
    feature.type = readJsonString(entry, name, "type");
    feature.size = readJsonUInt64(entry, "size");
    return feature;
}

ShardedTensorEntry readShardedTensorEntry(const std::string& name, const json& entry) {
    ShardedTensorEntry sharded;
    sharded.id = readJsonInt(entry, "id");
    sharded.type = readJsonString(entry, name, "type");
    std::vector<std::string> texts;
    readJsonStringList(entry, "source", texts);
    for (const std::string& text : texts) {
        sharded.shards.push_back(parseReference(text, entry));
    }
    return sharded;
}

EncoderDecoderTensorEntry readEncoderDecoderTensorEntry(const std::string& name, const json& entry,
                                                        const std::string& referenceKey) {
    EncoderDecoderTensorEntry tensor;
    tensor.name = name;
    tensor.tensorId = readJsonInt(entry, "tensor_id");
    tensor.type = readJsonString(entry, name, "type");
    const std::string reference = readJsonString(entry, name, referenceKey);
    if (entry.contains("size")) tensor.size = readJsonInt(entry, "size");
    tensor.reference = parseReference(reference, entry);
    return tensor;
}

SynthTensorEntry readSynthTensorEntry(const std::string& name, const json& entry, const std::string& referenceKey) {
    SynthTensorEntry tensor;
    tensor.name = name;
    tensor.tensorName = readJsonString(entry, name, "tensor_name");
    tensor.tensorIndex = readJsonInt(entry, "tensor_index");
    tensor.type = readJsonString(entry, name, "type");
    const std::string reference = readJsonString(entry, name, referenceKey);
    if (entry.contains("size")) tensor.size = readJsonInt(entry, "size");
    tensor.reference = parseReference(reference, entry);
    return tensor;
}

EncoderDecoderConfig readEncoderDecoderConfig(const json& root) {
    const json& section = getJsonChild(root, "<ROOT>", "encoder_decoder_config");
    EncoderDecoderConfig config;
    readTensorTable(section, "encoder_decoder_config", "inputs", "source", config.inputs, &readEncoderDecoderTensorEntry);
    readTensorTable(section, "encoder_decoder_config", "outputs", "target", config.outputs,
                    &readEncoderDecoderTensorEntry);
    return config;
}

SynthConfig readSynthConfig(const json& root) {
    const json& section = getJsonChild(root, "<ROOT>", "synth_config");
    SynthConfig config;
    readTensorTable(section, "synth_config", "inputs", "source", config.inputs, &readSynthTensorEntry);
    readTensorTable(section, "synth_config", "outputs", "target", config.outputs, &readSynthTensorEntry);
    return config;
}

const EncoderDecoderTensorEntry& findEncoderDecoderInput(const EncoderDecoderConfig& config, const std::string& name) {
    const auto found = config.inputs.find(name);
    if (found == config.inputs.end()) error::throwParseError("Unable to find " + name + " in encoder decoder inputs");
    return found->second;
}

void checkSizeConsistency(const FeatureEntry& feature, const ConfigReference& reference) {
    if (feature.size != reference.size) {
        error::throwParseError("Error while checking size consistency between buffer or ring feature " +
                               std::to_string(feature.id) + " with size " + std::to_string(feature.size) +
                               " and input data reference " + reference.name + " with size " +
                               std::to_string(reference.size));
    }
}

}  // namespace kestrane::ai
