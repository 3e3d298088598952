#include "kestrane/voices/AudioEffectLoader.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::parameters::FAudioParam;

// One block's parameter step: the values queued by name since the last block are applied, then every
// parameter commits. Commands name parameters spread over the whole list, as the engine interface's
// callers do.
void BM_ApplyParameterCommands(benchmark::State& state) {
    const auto parameters = static_cast<int>(state.range(0));
    const auto commands = static_cast<int>(state.range(1));
    AudioEffectLoader loader;
    auto owned = std::make_unique<AudioGraph>();
    AudioGraph* graph = owned.get();
    std::vector<std::string> names;
    for (int p = 0; p < parameters; ++p) {
        names.push_back("Parameter" + std::to_string(p));
        loader.getOrCreateParameter(*graph, names.back());
    }
    loader.replaceGraph(std::move(owned));
    int next = 0;
    for (auto _ : state) {
        for (int c = 0; c < commands; ++c) {
            next = (next + 7919) % parameters;
            loader.setParameterValue(names[static_cast<std::size_t>(next)], static_cast<float>(c));
        }
        graph->applyParameterCommands();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}

BENCHMARK(BM_ApplyParameterCommands)
    ->ArgsProduct({{50, 200, 1000}, {0, 10, 100}})
    ->ArgNames({"parameters", "commands"});

}  // namespace
