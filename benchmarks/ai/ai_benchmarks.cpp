// The DTLN voice's cost per 256-sample block at 48 kHz on one core, inline and on a worker, beside the
// same two models run directly through ONNX Runtime's C API in a loop (the framework's overhead is the
// ratio, in wall time and in the process's CPU time), for the identity pair and a pair of the published
// network's size, and how long a worker takes to wake up for a frame.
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
#include <string>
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

// The identity pair, and a pair of the published network's size (two LSTM layers of 128 units per stage,
// 0.99 million weights).
const char* const dtlnVoices[] = {"dtln_identity", "dtln_full"};

AiNodeSettings dtlnVoice(const char* name) {
    kestrane::ai::testing::useTestModelKeys();
    return {rate, kestrane::ai::testing::fixture("dtln"), name};
}

// The two DTLN stages straight through the C API: one session each, fixed input tensors (input 0 the
// signal, the others the recurrent states, fed back by hand from the outputs of the same positions); a hop
// of 128 means two runs of each per 256-sample block.
class DirectDtln {
public:
    explicit DirectDtln(const std::string& name) {
        const OrtApi& api = runtime_.api;
        OrtAllocator* allocator = nullptr;
        check(api, api.GetAllocatorWithDefaultOptions(&allocator));
        for (int part = 0; part < 2; ++part) {
            Stage& stage = stages_[part];
            stage.session = runtime_.session(kestrane::sys::readDecryptedModelFile(
                kestrane::ai::testing::fixture("dtln") / (name + (part == 0 ? "_pt0.dat" : "_pt1.dat"))));
            std::size_t count = 0;
            check(api, api.SessionGetInputCount(stage.session, &count));
            stage.buffers.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                stage.inputNames.push_back(name_(api, stage.session, i, allocator, true));
                stage.outputNames.push_back(name_(api, stage.session, i, allocator, false));
                OrtTypeInfo* type = nullptr;
                check(api, api.SessionGetInputTypeInfo(stage.session, i, &type));
                const OrtTensorTypeAndShapeInfo* tensor = nullptr;
                check(api, api.CastTypeInfoToTensorInfo(type, &tensor));
                std::size_t dimensions = 0;
                check(api, api.GetDimensionsCount(tensor, &dimensions));
                std::vector<std::int64_t> shape(dimensions);
                check(api, api.GetDimensions(tensor, shape.data(), dimensions));
                api.ReleaseTypeInfo(type);
                std::int64_t elements = 1;
                for (const std::int64_t d : shape) {
                    elements *= d;
                }
                stage.buffers[i].assign(static_cast<std::size_t>(elements), 0.0f);
                stage.inputs.push_back(runtime_.tensor(stage.buffers[i], shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
            }
            stage.outputs.assign(count, nullptr);
        }
    }

    void runFrame() {
        const OrtApi& api = runtime_.api;
        for (Stage& stage : stages_) {
            std::vector<const char*> in(stage.inputNames.size()), out(stage.outputNames.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                in[i] = stage.inputNames[i].c_str();
                out[i] = stage.outputNames[i].c_str();
            }
            std::fill(stage.outputs.begin(), stage.outputs.end(), nullptr);
            check(api, api.Run(stage.session, nullptr, in.data(), stage.inputs.data(), in.size(), out.data(),
                               out.size(), stage.outputs.data()));
            for (std::size_t i = 1; i < stage.outputs.size(); ++i) {
                float* state = nullptr;
                check(api, api.GetTensorMutableData(stage.outputs[i], reinterpret_cast<void**>(&state)));
                std::copy_n(state, stage.buffers[i].size(), stage.buffers[i].begin());
            }
            for (OrtValue* output : stage.outputs) {
                api.ReleaseValue(output);
            }
        }
    }

private:
    static std::string name_(const OrtApi& api, OrtSession* session, std::size_t i, OrtAllocator* allocator,
                             bool input) {
        char* text = nullptr;
        check(api, input ? api.SessionGetInputName(session, i, allocator, &text)
                         : api.SessionGetOutputName(session, i, allocator, &text));
        std::string copy = text;
        check(api, api.AllocatorFree(allocator, text));
        return copy;
    }

    struct Stage {
        OrtSession* session = nullptr;
        std::vector<OrtValue*> inputs;
        std::vector<OrtValue*> outputs;
        std::vector<std::vector<float>> buffers;
        std::vector<std::string> inputNames, outputNames;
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

// Back to back (second argument 0) and paced at real time (1), each block and its direct runs in one period.
void DtlnInlineBesideDirectRuns(benchmark::State& state) {
    const char* name = dtlnVoices[state.range(0)];
    const bool paced = state.range(1) == 1;
    KsAiDtlnProcessor processor(dtlnVoice(name));
    DirectDtln direct(name);
    state.SetLabel(std::string(name) + (paced ? " paced" : ""));
    measureBesideDirectRuns(
        state, "inline", [&](std::vector<float>& samples) { processor.process(samples.data(), block); },
        [&] { twoDirectFrames(direct); }, paced);
}
BENCHMARK(DtlnInlineBesideDirectRuns)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(2000);

// On a worker: from the block handed over until the worker has run every frame it completes (the
// wake-up included); the caller gives the worker its core while it waits.
void DtlnOnWorkerBesideDirectRuns(benchmark::State& state) {
    const char* name = dtlnVoices[state.range(0)];
    DtlnOnWorker processor(dtlnVoice(name), true);
    processor.start();
    const kestrane::core::FloatRing& queued = processor.getMutableContext().audioRing().input();
    DirectDtln direct(name);
    state.SetLabel(name);
    measureBesideDirectRuns(
        state, "worker",
        [&](std::vector<float>& samples) {
            processor.process(samples.data(), block);
            while (queued.size() >= 512) {
                std::this_thread::yield();
            }
        },
        [&] { twoDirectFrames(direct); });
    processor.stop();
}
BENCHMARK(DtlnOnWorkerBesideDirectRuns)->DenseRange(0, 1)->Iterations(1000);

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
