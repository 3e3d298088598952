// The DTLN voice's cost per 256-sample block at 48 kHz on one core, inline and on a worker, beside the
// same two models run directly through ONNX Runtime's C API in a loop (the framework's overhead is the
// ratio), and how long a worker takes to wake up for a frame.
#include "DirectRuns.hpp"
#include "SampleMedian.hpp"
#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/KsAiProcessorConsumerProducer.hpp"
#include "kestrane/ai/ProcessorWithoutParameters.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <onnxruntime_c_api.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace kestrane::ai;
using kestrane::benchmarks::check;
using kestrane::benchmarks::measureBesideDirectRuns;
using kestrane::benchmarks::Clock;
using kestrane::benchmarks::noise;
using kestrane::benchmarks::secondsOf;

constexpr std::size_t block = kestrane::benchmarks::voiceBlock;
constexpr int rate = kestrane::benchmarks::voiceRate;

AiNodeSettings dtlnVoice() {
    kestrane::ai::testing::useTestModelKeys();
    return {rate, kestrane::ai::testing::fixture("dtln"), "dtln_identity"};
}

// The two DTLN stages straight through the C API: one session each, fixed input tensors, the states copied
// back by hand; a hop of 128 means two runs of each per 256-sample block.
class DirectDtln {
public:
    DirectDtln() {
        stages_[0].signal.resize(257);
        stages_[1].signal.resize(512);
        for (int part = 0; part < 2; ++part) {
            Stage& stage = stages_[part];
            stage.session = runtime_.session(kestrane::sys::readDecryptedModelFile(
                kestrane::ai::testing::fixture("dtln") /
                (part == 0 ? "dtln_identity_pt0.dat" : "dtln_identity_pt1.dat")));
            stage.state.assign(32, 0.0f);
            stage.inputs[0] = runtime_.tensor(stage.signal, {1, 1, static_cast<std::int64_t>(stage.signal.size())},
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
            stage.inputs[1] = runtime_.tensor(stage.state, {1, 2, 8, 2}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        }
        stages_[0].names = {"magnitude", "state_in", "magnitude_out", "state_out"};
        stages_[1].names = {"frame", "state_in", "frame_out", "state_out"};
    }

    void runFrame() {
        const OrtApi& api = runtime_.api;
        for (Stage& stage : stages_) {
            OrtValue* outputs[2] = {nullptr, nullptr};
            const char* inputNames[] = {stage.names[0], stage.names[1]};
            const char* outputNames[] = {stage.names[2], stage.names[3]};
            check(api, api.Run(stage.session, nullptr, inputNames, stage.inputs, 2, outputNames, 2, outputs));
            float* state = nullptr;
            check(api, api.GetTensorMutableData(outputs[1], reinterpret_cast<void**>(&state)));
            std::copy_n(state, stage.state.size(), stage.state.begin());
            api.ReleaseValue(outputs[0]);
            api.ReleaseValue(outputs[1]);
        }
    }

private:
    struct Stage {
        OrtSession* session = nullptr;
        OrtValue* inputs[2] = {nullptr, nullptr};
        std::vector<float> signal;
        std::vector<float> state;
        std::array<const char*, 4> names{};
    };
    kestrane::benchmarks::DirectRuntime runtime_;
    Stage stages_[2];
};

using DtlnOnWorker = ProcessorWithoutParameters<KsAiProcessorConsumerProducer<KsAiStrategyDtln>>;

// Each block of 256 samples is two DTLN frames: two runs of each stage straight through the C API.
void twoDirectFrames(DirectDtln& direct) {
    direct.runFrame();
    direct.runFrame();
}

void DtlnInlineBesideDirectRuns(benchmark::State& state) {
    KsAiDtlnProcessor processor(dtlnVoice());
    DirectDtln direct;
    measureBesideDirectRuns(
        state, "inline", [&](std::vector<float>& samples) { processor.process(samples.data(), block); },
        [&] { twoDirectFrames(direct); });
}
BENCHMARK(DtlnInlineBesideDirectRuns)->Iterations(2000);

// On a worker: from the block handed over until the worker has run every frame it completes (the
// wake-up included).
void DtlnOnWorkerBesideDirectRuns(benchmark::State& state) {
    DtlnOnWorker processor(dtlnVoice(), true);
    processor.start();
    const kestrane::core::FloatRing& queued = processor.getMutableContext().audioRing().input();
    DirectDtln direct;
    measureBesideDirectRuns(
        state, "worker",
        [&](std::vector<float>& samples) {
            processor.process(samples.data(), block);
            while (queued.size() >= 512) {}
        },
        [&] { twoDirectFrames(direct); });
    processor.stop();
}
BENCHMARK(DtlnOnWorkerBesideDirectRuns)->Iterations(1000);

// From the block that completes a frame to the worker starting that frame.
struct StampContext {
    explicit StampContext(int) : rings(4096), window(64), frame(64) {}
    int engineSampleRate() const { return rate; }
    int modelSampleRate() const { return rate; }
    float inputRatio() const { return 1.0f; }
    float outputRatio() const { return 1.0f; }
    kestrane::core::RingBuffer& audioRing() { return rings; }
    std::span<float> inputWindow() { return window; }
    std::span<const float> outputFrame() const { return frame; }
    std::size_t hopSize() const { return 64; }

    kestrane::core::RingBuffer rings;
    std::vector<float> window;
    std::vector<float> frame;
    std::atomic<std::int64_t> frameStarted{0};
};

struct StampStrategy {
    using Context = StampContext;
    explicit StampStrategy(StampContext&) {}
    void process(StampContext& context) {
        context.frameStarted.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
    void reset(StampContext&) {}
    std::size_t requiredInputSize = 64;
};

using StampProcessor = ProcessorWithoutParameters<KsAiProcessorConsumerProducer<StampStrategy>>;

void WorkerWakeUpLatency(benchmark::State& state) {
    StampProcessor processor(0, false);
    processor.start();
    std::vector<float> samples(64, 0.1f);
    std::vector<double> latencies;
    auto& context = processor.getMutableContext();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // the worker is asleep
        context.frameStarted.store(0);
        const auto start = Clock::now();
        processor.process(samples.data(), samples.size());
        std::int64_t started = 0;
        while ((started = context.frameStarted.load(std::memory_order_acquire)) == 0) {}
        latencies.push_back(secondsOf(Clock::duration(started) - start.time_since_epoch()));
        context.rings.output().skip(context.rings.output().size());
    }
    processor.stop();
    state.counters["wake_up_us"] = kestrane::benchmarks::median(latencies) * 1e6;
}
BENCHMARK(WorkerWakeUpLatency)->Iterations(500);

}  // namespace
