#pragma once

#include "kestrane/graph/NodeConstructorContext.hpp"

#include <filesystem>

namespace kestrane::core {

class AudioGraph;

// What building nodes and parameters needs of the engine that will run them.
struct EngineEnvironment {
    float sampleRate = 44100.0f;
    std::size_t maxBlockSize = 256;
    EngineServices* engine = nullptr;  // may be null
    // Voice documents name their files relative to this folder.
    std::filesystem::path contentFolder;
};

// A fresh construction context for an object of `graph`, with no attributes.
nodes::NodeConstructorContext makeNodeConstructorContext(const EngineEnvironment& environment, AudioGraph* graph);

}  // namespace kestrane::core
