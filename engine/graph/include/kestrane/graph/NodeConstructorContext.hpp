#pragma once

#include "kestrane/graph/AttributeEntry.hpp"
#include "kestrane/graph/EngineServices.hpp"

#include <cstddef>
#include <vector>

namespace kestrane::core {
class AudioGraph;
}  // namespace kestrane::core

namespace kestrane::core::nodes {

// What every node and parameter creator is given.
struct NodeConstructorContext {
    float sampleRate = 44100.0f;
    // Largest block the node will be asked to process (the audio processor's block size).
    std::size_t maxBlockSize = 256;
    // The engine that will run the node; null when the node is built without one.
    EngineServices* engine = nullptr;
    // The graph that will own the node or parameter.
    AudioGraph* graph = nullptr;
    // The parsed attributes of the description being built, in the order the loader applies them.
    std::vector<AttributeEntry> attributes{};
};

}  // namespace kestrane::core::nodes
