#pragma once

#include "kestrane/ai/AiNodeFactoryTexts.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::ai {

// The attributes every AI node takes (VAudioNodeAiBase declares them).
inline constexpr std::string_view healthCheckerIntervalAttribute = "health_checker_interval";
inline constexpr std::string_view modelDescriptorAttribute = factory_texts::modelDescriptorAttribute;

// What an AI node of the base form (DTLN, EndToEnd) hands its processor: the graph's rate, the folder
// the voice's files are found in, and the model descriptor (the name of its configuration there; empty
// for no model).
struct AiNodeSettings {
    std::int32_t sampleRate = 0;
    std::filesystem::path modelPath;
    std::string modelDescriptor;
};

}  // namespace kestrane::ai
