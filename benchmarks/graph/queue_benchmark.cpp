// Push and pop through one command ring with 1, 2, 4 and 8 producer threads. Every benchmark thread
// pushes; thread 0 is also the one consumer and drains the ring after each of its pushes.
#include "kestrane/core/BoundedMpscQueue.hpp"
#include "kestrane/graph/GraphCommands.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using kestrane::core::BoundedMpscQueue;
using kestrane::core::ParameterCommand;

std::unique_ptr<BoundedMpscQueue<ParameterCommand>> sharedQueue;

void BM_QueuePushPop(benchmark::State& state) {
    if (state.thread_index() == 0) {
        sharedQueue = std::make_unique<BoundedMpscQueue<ParameterCommand>>(512);
    }
    ParameterCommand command;
    command.parameterName = "pitch";
    command.value = 0.5f;
    ParameterCommand popped;
    std::int64_t dropped = 0;
    std::int64_t taken = 0;
    for (auto _ : state) {
        if (!sharedQueue->push(command)) {
            ++dropped;
        }
        if (state.thread_index() == 0) {
            while (sharedQueue->tryPop(popped)) {
                ++taken;
            }
        }
    }
    // Records that went through; pushes into a full ring are counted apart.
    state.SetItemsProcessed(state.iterations() - dropped);
    state.counters["dropped"] = static_cast<double>(dropped);
    if (state.thread_index() == 0) {
        state.counters["popped"] = static_cast<double>(taken);
    }
}

}  // namespace

BENCHMARK(BM_QueuePushPop)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
