// One graph cycle (apply, tick, commit, process) over 200 and 1000 parameters: all idle, or with 100 of
// them time-driven (frame oscillators, clocks and auto-random parameters in turn), each driving a node.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/parameters/FAudioParamAutoRandom.hpp"
#include "kestrane/parameters/FAudioParamOscilator.hpp"
#include "kestrane/parameters/VAudioParameterClock.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

using namespace kestrane::core;
using parameters::FAudioParam;
using parameters::BaseSettings;

constexpr std::uint32_t blockFrames = 256;

class SettingSink : public nodes::FAudioNode {
public:
    int setParameter(int id, float value) override {
        benchmark::DoNotOptimize(value);
        return id;
    }
};

// The kinds alternate by index: indexes 0 to 99 give 34 oscillators, 33 clocks and 33 auto-random
// parameters.
std::unique_ptr<FAudioParam> makeTimeDriven(int index, const nodes::NodeConstructorContext& context) {
    switch (index % 3) {
        case 0: {
            auto oscillator = std::make_unique<parameters::FAudioParamOscilator>(context);
            oscillator->setParameter(2, 2.0f);
            return oscillator;
        }
        case 1: {
            auto clock = std::make_unique<parameters::VAudioParameterClock>(context);
            clock->setParameter(6, 0.05f);
            return clock;
        }
        default: {
            auto random = std::make_unique<parameters::FAudioParamAutoRandom>(context);
            random->setParameter(4, 20.0f);
            return random;
        }
    }
}

void BM_ParameterCycle(benchmark::State& state) {
    const auto total = static_cast<int>(state.range(0));
    const auto timeDriven = static_cast<int>(state.range(1));
    // Declared before the graph and so destroyed after it: the parameters the graph owns hold
    // pointers to this sink.
    SettingSink sink;
    AudioGraph graph;
    graph.setRoot(std::make_unique<nodes::FAudioNode>());
    nodes::NodeConstructorContext context;
    context.sampleRate = 48000.0f;
    for (int i = 0; i < total; ++i) {
        // The first `timeDriven` indexes get a time-driven parameter and the rest an idle one, so
        // (1000, 100) gives 100 and 900.
        std::unique_ptr<FAudioParam> parameter =
            i < timeDriven ? makeTimeDriven(i, context) : std::make_unique<FAudioParam>(context, BaseSettings::all);
        parameter->addTarget(&sink, i);
        // Must come before the move below, which leaves `parameter` null. The raw pointer stays
        // good afterwards because moving a unique_ptr does not move the object it owns.
        if (parameter->isTimeDriven()) {
            graph.addTimeDrivenParameter(parameter.get());
        }
        graph.addParameter(std::move(parameter));
    }
    std::array<float, blockFrames> left{};
    std::array<float, blockFrames> right{};
    AudioBuffer buffer;
    buffer.channelCount = 2;
    buffer.frameCount = blockFrames;
    // The buffer only points to the two arrays, which therefore have to outlive the loop.
    buffer.channels = {left.data(), right.data()};
    for (auto _ : state) {
        graph.applyParameterCommands();
        // The tick advances by the length of the block processed below, 256 frames or about 5.3 ms
        // at 48 kHz.
        graph.tickParameters(blockFrames);
        graph.commitParameters();
        graph.process(buffer);
        benchmark::ClobberMemory();
    }
    // One item is one whole cycle, not one frame or one parameter.
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Four runs. Comparing 200 with 1000 at the same timeDriven value shows what 800 more idle
// parameters cost; comparing 0 with 100 shows the time-driven ones.
BENCHMARK(BM_ParameterCycle)->ArgNames({"parameters", "timeDriven"})->ArgsProduct({{200, 1000}, {0, 100}});
