// One audio block through a graph: queue values, apply, tick, commit and process, for 10 and 100
// parameters and 0, 10 and 100 queued values per block.
#include "kestrane/testing/GraphCycleRig.hpp"

#include <benchmark/benchmark.h>

namespace {

// A node that takes any setting, the way effect nodes do.
class SettingSink : public kestrane::core::nodes::FAudioNode {
public:
    int setParameter(int id, float value) override {
        benchmark::DoNotOptimize(value);
        return id;
    }
    int setParameterElement(int id, int, float value) override {
        benchmark::DoNotOptimize(value);
        return id;
    }
};

void BM_GraphCycle(benchmark::State& state) {
    GraphCycleRig<SettingSink> rig(static_cast<int>(state.range(0)), "parameter");
    const auto commandsPerBlock = static_cast<int>(state.range(1));
    for (auto _ : state) {
        rig.runBlock(commandsPerBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_GraphCycle)->ArgNames({"parameters", "commands"})->ArgsProduct({{10, 100}, {0, 10, 100}});
