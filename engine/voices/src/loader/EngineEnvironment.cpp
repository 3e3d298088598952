/*
 * Builds the context for creating nodes from the environment's sample rate, block size and engine
 * plus the given graph, leaving attributes empty.
 */
#include "kestrane/voices/EngineEnvironment.hpp"

namespace kestrane::core {

nodes::NodeConstructorContext makeNodeConstructorContext(const EngineEnvironment& environment, AudioGraph* graph) {
    nodes::NodeConstructorContext context;
    context.sampleRate = environment.sampleRate;
    context.maxBlockSize = environment.maxBlockSize;
    context.engine = environment.engine;
    context.graph = graph;
    return context;
}

}  // namespace kestrane::core
