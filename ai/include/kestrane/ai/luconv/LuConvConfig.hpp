#pragma once

#include "kestrane/ai/ParameterDescriptor.hpp"
#include "kestrane/ai/luconv/ContextReaders.hpp"
#include "kestrane/ai/luconv/TfLiteTensorBindings.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::ai {

// A configured voice's parsed configuration: its chain, the declarations of its context values, its
// public parameters and the wiring of its network.
struct LuConvConfig {
    std::vector<std::string> nodeNames;
    LuConvSections sections;
    std::vector<ParameterDescriptor> publicParameters;
    std::int32_t maxConfigScalarId = 0;
    std::int32_t maxModelConfigScalarId = 0;
    std::filesystem::path f0ModelFile;
    SynthConfig synthConfig;
    TfLiteTensorBindings bindings;
    std::string modelFileName;
    std::unordered_map<std::int64_t, std::int64_t> speakerIdMap;
};

// The store lengths a configured voice has; ids and sizes outside them are refused while reading.
struct LuConvStoreLimits {
    std::int32_t maxScalarId = 4095;
    std::size_t featureScalars = 10;
    std::size_t featureBuffers = 11;
    std::size_t featureRings = 3;
    std::uint64_t maxElements = std::uint64_t{1} << 20;
};

// Fills `config` from the root document, in the documented order; the first failure (a KsParseError)
// ends the read.
void readLuConvConfig(const nlohmann::json& root, LuConvConfig& config, const LuConvStoreLimits& limits = {});

}  // namespace kestrane::ai
