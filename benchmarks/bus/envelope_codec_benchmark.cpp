// Writing and reading a bus envelope's JSON text against nlohmann::json's own dump() and parse(),
// each pair in the same run: "ratio" is ours over the library's, per message.
#include "kestrane/bus/MessageFrames.hpp"

#include "SampleMedian.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bus = kestrane::agents::bus;
using Clock = std::chrono::steady_clock;

namespace {

const nlohmann::json& envelope() {
    static const nlohmann::json value = {{"type", "soundStateChanged"},
                                         {"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                         {"object", {{"id", "sound-4711"}, {"volume", 0.8}}},
                                         {"sourceUuid", "7c9e6679-7425-40de-944b-e07fc1f90ae7"},
                                         {"sourceType", "UI"},
                                         {"sourceVersion", "1.0.0"}};
    return value;
}

// Nanoseconds per call of `work`, over a batch long enough for the clock.
template <typename Work>
double nanosecondsPerCall(Work work) {
    constexpr int kBatch = 2000;
    const auto start = Clock::now();
    for (int call = 0; call < kBatch; ++call)
        work();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBatch;
}

using kestrane::benchmarks::median;

// Alternates batches of ours and the library's so that both see the same machine.
template <typename Ours, typename Library>
void compare(benchmark::State& state, Ours ours, Library library) {
    std::vector<double> oursNs;
    std::vector<double> libraryNs;
    for (auto _ : state) {
        oursNs.push_back(nanosecondsPerCall(ours));
        libraryNs.push_back(nanosecondsPerCall(library));
        state.SetIterationTime(oursNs.back() * 1e-9);
    }
    state.counters["ours_ns"] = median(oursNs);
    state.counters["library_ns"] = median(libraryNs);
    state.counters["ratio"] = median(oursNs) / median(libraryNs);
}

void BM_WriteEnvelopeBesideDump(benchmark::State& state) {
    std::string text;
    compare(
        state,
        [&] {
            bus::encodeEnvelopeInto(envelope(), text);
            benchmark::DoNotOptimize(text.data());
        },
        [] {
            const std::string dumped = envelope().dump();
            benchmark::DoNotOptimize(dumped.data());
        });
}
BENCHMARK(BM_WriteEnvelopeBesideDump)->UseManualTime()->Iterations(200)->Unit(benchmark::kNanosecond);

void BM_ReadEnvelopeBesideParse(benchmark::State& state) {
    const auto header = bus::encodeHeader({bus::toNumber(bus::Channel::Events), 102, bus::kProtocolVersion});
    const std::string text = envelope().dump();
    const std::vector<bus::FrameBytes> frames{{header.data(), header.size()},
                                              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
    compare(
        state,
        [&] {
            const bus::Message message = bus::decodeFrames(frames);
            benchmark::DoNotOptimize(&message);
        },
        [&] {
            const nlohmann::json parsed = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(&parsed);
        });
}
BENCHMARK(BM_ReadEnvelopeBesideParse)->UseManualTime()->Iterations(200)->Unit(benchmark::kNanosecond);

}  // namespace
