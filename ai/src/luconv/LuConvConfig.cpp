#include "kestrane/ai/luconv/LuConvConfig.hpp"

#include "kestrane/ai/JsonReaders.hpp"

#include <algorithm>
#include <map>

namespace kestrane::ai {
namespace {

using nlohmann::json;

std::int32_t parameterKind(const std::string& type) {
    if (type == "int32" || type == "int64") return 0;
    if (type == "boolean") return 2;
    return 1;
}

void requireIdWithin(const std::string& section, const std::string& name, std::int32_t id, std::int64_t limit) {
    if (id < 0 || id >= limit) {
        error::throwParseError("The id " + std::to_string(id) + " of " + name + " in " + section +
                               " is outside 0 to " + std::to_string(limit - 1));
    }
}

// Members in ascending byte order of their names; returns the largest id.
std::int32_t readScalarSection(const json& cpp, const std::string& sectionName, std::int64_t idLimit,
                               std::unordered_map<std::string, ScalarEntry>& table,
                               std::vector<ParameterDescriptor>& publicParameters) {
    const json& section = getJsonObject(cpp, "cpp_config", sectionName);
    std::map<std::string, json> ordered;
    for (const auto& [name, member] : section.items()) ordered.emplace(name, member);
    std::int32_t maxId = 0;
    for (const auto& [name, member] : ordered) {
        const ScalarEntry entry = readScalarEntry(name, member);
        requireIdWithin(sectionName, name, entry.id, idLimit);
        if (!table.emplace(name, entry).second) {
            error::throwParseError("Unable to insert config scalar value: " + name + " key already exists.");
        }
        maxId = std::max(maxId, entry.id);
        if (entry.isPublic) {
            publicParameters.push_back(
                {parameterKind(entry.type), entry.defaultValue, entry.minValue, entry.maxValue, name, true});
        }
    }
    return maxId;
}

void readFeatureSection(const json& cpp, const std::string& sectionName, std::size_t idLimit, bool isRing,
                        std::uint64_t maxElements, std::unordered_map<std::string, FeatureEntry>& table) {
    const json& section = getJsonObject(cpp, "cpp_config", sectionName);
    for (const auto& [name, member] : section.items()) {
        const FeatureEntry entry = readFeatureEntry(name, member);
        requireIdWithin(sectionName, name, entry.id, static_cast<std::int64_t>(idLimit));
        if (entry.size > maxElements || (isRing && entry.size == 0)) {
            error::throwParseError("The size " + std::to_string(entry.size) + " of " + name + " in " + sectionName +
                                   " is outside " + (isRing ? "1" : "0") + " to " + std::to_string(maxElements));
        }
        table.emplace(name, entry);
    }
}

}  // namespace

void readLuConvConfig(const json& root, LuConvConfig& config, const LuConvStoreLimits& limits) {
    config.modelFileName = readJsonString(root, "<ROOT>", "model");
    if (root.contains("speaker_id_map")) {
        std::vector<std::vector<std::int64_t>> rows;
        readJsonInt64Table(root, "speaker_id_map", rows);
        for (std::size_t position = 0; position < rows.size(); ++position) {
            if (rows[position].size() < 2) {
                error::throwParseError("The row at pos " + std::to_string(position) +
                                       " of speaker_id_map holds fewer than two ids");
            }
            config.speakerIdMap.emplace(rows[position][0], rows[position][1]);
        }
    }
    const json& cpp = getJsonChild(root, "<ROOT>", "cpp_config");
    readJsonStringList(cpp, "luconv_nodes", config.nodeNames);
    LuConvSections& sections = config.sections;
    const std::int64_t scalarLimit = std::int64_t{limits.maxScalarId} + 1;
    config.maxConfigScalarId =
        readScalarSection(cpp, "config_scalars", scalarLimit, sections.configScalars, config.publicParameters);
    config.maxModelConfigScalarId = readScalarSection(cpp, "model_config_scalars", scalarLimit,
                                                      sections.modelConfigScalars, config.publicParameters);
    if (cpp.contains("sharded_tensors")) {
        const json& sharded = getJsonObject(cpp, "cpp_config", "sharded_tensors");
        for (const auto& [name, member] : sharded.items()) {
            if (!sections.shardedTensors.emplace(name, readShardedTensorEntry(name, member)).second) {
                error::throwParseError("Unable to insert sharded_tensor value: " + name + " key already exists.");
            }
        }
    }
    readScalarSection(cpp, "feature_scalars", static_cast<std::int64_t>(limits.featureScalars), sections.featureScalars,
                      config.publicParameters);
    readFeatureSection(cpp, "feature_buffers", limits.featureBuffers, false, limits.maxElements,
                       sections.featureBuffers);
    readFeatureSection(cpp, "feature_rings", limits.featureRings, true, limits.maxElements, sections.featureRings);
    if (cpp.contains("f0_model_file")) config.f0ModelFile = readJsonPath(cpp, "cpp_config", "f0_model_file");
    config.bindings = buildTensorBindings(sections, root);
    config.synthConfig = readSynthConfig(root);
}

}  // namespace kestrane::ai
