#pragma once

// Nanoseconds per block for a table of node classes, mono and stereo: each entry makes its node on the
// working path it should be measured on.
#include "../dsp/BenchmarkSignals.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::nodes::bench {

using core::nodes::FAudioNode;
using core::nodes::NodeConstructorContext;

using NodeMaker = std::function<std::unique_ptr<FAudioNode>(const NodeConstructorContext&)>;

struct NodeBenchmark {
    const char* name;
    NodeMaker make;
};

// The node with those settings; a container gets two children that pass the block through.
template <class Node>
NodeMaker withSettings(std::vector<std::pair<int, float>> settings = {}) {
    return [settings](const NodeConstructorContext& context) -> std::unique_ptr<FAudioNode> {
        auto node = std::make_unique<Node>(context);
        for (const auto& [id, value] : settings)
            node->setParameter(id, value);
        if (auto* container = dynamic_cast<core::nodes::FAudioNodeWithChildren*>(node.get())) {
            container->addChild(new FAudioNode(context), -1);
            container->addChild(new FAudioNode(context), -1);
        }
        return node;
    };
}

inline NodeConstructorContext benchContext() {
    NodeConstructorContext context;
    context.sampleRate = dsp::bench::kSampleRate;
    context.maxBlockSize = dsp::bench::kBlock;
    return context;
}

// Registers "<name>/mono" and "<name>/stereo" for every entry; returns true so that a file can register
// its table while its statics are initialised.
inline bool registerNodeBlockBenchmarks(const std::vector<NodeBenchmark>& table) {
    for (const auto& [name, make] : table) {
        benchmark::RegisterBenchmark((std::string(name) + "/mono").c_str(), [make = make](benchmark::State& state) {
            const auto node = make(benchContext());
            dsp::bench::runMonoBlocks(state,
                                      [&](float* samples, std::size_t frames) { node->processMono(samples, frames); });
        });
        benchmark::RegisterBenchmark((std::string(name) + "/stereo").c_str(), [make = make](benchmark::State& state) {
            const auto node = make(benchContext());
            dsp::bench::runStereoBlocks(state, [&](float* left, float* right, std::size_t frames) {
                node->processStereo(left, right, frames);
            });
        });
    }
    return true;
}

}  // namespace kestrane::nodes::bench
