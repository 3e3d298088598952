#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::ai {

// Where a referenced value lives and what it is; the numbers appear in messages.
enum class ReferenceSource : std::int32_t {
    Constant = 0,
    ConfigScalars = 1,
    ModelConfigScalars = 2,
    Features = 3,
    EncoderDecoderInputs = 4,
    ShardedTensors = 5,
};
enum class ReferenceNature : std::int32_t { Scalar = 0, Buffer = 1, Zeros = 2, Ring = 3, Input = 4, Sharded = 5 };

// A reference text of a configured voice ("section:name" or "init_zeroes") as it was parsed.
struct ConfigReference {
    ReferenceSource source = ReferenceSource::Constant;
    ReferenceNature nature = ReferenceNature::Scalar;
    std::string name;
    float value = 0.0f;
    std::uint64_t size = 1;
};

// Entries of the context sections, as far as references and the context need them.
struct ScalarEntry {
    std::int32_t id = 0;
    std::string type;
    float defaultValue = 0.0f;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    bool isPublic = false;
};
struct FeatureEntry {
    std::int32_t id = 0;
    std::string type;
    std::uint64_t size = 0;
};
struct ShardedTensorEntry {
    std::int32_t id = 0;
    std::string type;
    std::vector<ConfigReference> shards;
};

// One network input or output, by tensor index.
struct EncoderDecoderTensorEntry {
    std::string name;
    std::int32_t tensorId = 0;
    std::string type;
    std::int32_t size = 1;
    ConfigReference reference;
};
// One synthesis-stage input or output, by tensor name.
struct SynthTensorEntry {
    std::string name;
    std::string tensorName;
    std::int32_t tensorIndex = 0;
    std::string type;
    std::int32_t size = 1;
    ConfigReference reference;
};

struct EncoderDecoderConfig {
    std::unordered_map<std::string, EncoderDecoderTensorEntry> inputs;
    std::unordered_map<std::string, EncoderDecoderTensorEntry> outputs;
};
struct SynthConfig {
    std::unordered_map<std::string, SynthTensorEntry> inputs;
    std::unordered_map<std::string, SynthTensorEntry> outputs;
};

// All failures are KsParseErrors. `entry` is the JSON object that holds the text (for its "size").
ConfigReference parseReference(const std::string& text, const nlohmann::json& entry);
ScalarEntry readScalarEntry(const std::string& name, const nlohmann::json& entry);
FeatureEntry readFeatureEntry(const std::string& name, const nlohmann::json& entry);
ShardedTensorEntry readShardedTensorEntry(const std::string& name, const nlohmann::json& entry);
EncoderDecoderTensorEntry readEncoderDecoderTensorEntry(const std::string& name, const nlohmann::json& entry,
                                                        const std::string& referenceKey);
SynthTensorEntry readSynthTensorEntry(const std::string& name, const nlohmann::json& entry,
                                      const std::string& referenceKey);
EncoderDecoderConfig readEncoderDecoderConfig(const nlohmann::json& root);
SynthConfig readSynthConfig(const nlohmann::json& root);

const EncoderDecoderTensorEntry& findEncoderDecoderInput(const EncoderDecoderConfig& config, const std::string& name);
// A buffer reference must name as many elements as the buffer it names holds.
void checkSizeConsistency(const FeatureEntry& feature, const ConfigReference& reference);

}  // namespace kestrane::ai
