#pragma once

// A graph of plain parameters that all drive one sink node, driven block by block the way the audio
// processor drives a graph: queued values, apply, tick, commit, process. Shared by the allocation test
// and the graph benchmarks.
#include "kestrane/graph/AudioGraph.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

template <class Sink>
class GraphCycleRig {
public:
    static constexpr std::uint32_t blockFrames = 256;

    GraphCycleRig(int parameterCount, const std::string& namePrefix) {
        graph.setRoot(std::make_unique<kestrane::core::nodes::FAudioNode>());
        for (int i = 0; i < parameterCount; ++i) {
            names.push_back(namePrefix + std::to_string(i));
            auto parameter = std::make_unique<kestrane::core::parameters::FAudioParam>();
            parameter->setName(names.back());
            parameter->addTarget(&sink, i);
            parameter->addElementTarget(&sink, i, i % 3);
            graph.addTimeDrivenParameter(parameter.get());
            graph.addParameter(std::move(parameter));
        }
        buffer.channelCount = 2;
        buffer.frameCount = blockFrames;
        buffer.channels = {left.data(), right.data()};
    }

    // One block with `commands` values queued for parameters taken in turn.
    void runBlock(int commands) {
        for (int c = 0; c < commands; ++c) {
            graph.queueParameterValue(names[nextName_], static_cast<float>(c));
            nextName_ = (nextName_ + 1) % names.size();
        }
        graph.applyParameterCommands();
        graph.tickParameters(blockFrames);
        graph.commitParameters();
        graph.process(buffer);
    }

    Sink sink;  // declared before the graph: the parameters unlink from it when the graph goes
    kestrane::core::AudioGraph graph;
    std::vector<std::string> names;
    std::array<float, blockFrames> left{};
    std::array<float, blockFrames> right{};
    kestrane::core::AudioBuffer buffer;

private:
    std::size_t nextName_ = 0;
};
