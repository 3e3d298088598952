// The DTLN voice's cost per 256-sample block at 48 kHz on one core, inline and on a worker, beside the
// same two models run directly through ONNX Runtime's C API in a loop (the framework's overhead is the
// ratio), and how long a worker takes to wake up for a frame.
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
using Clock = std::chrono::steady_clock;

constexpr std::size_t block = 256;
constexpr int rate = 48000;

AiNodeSettings dtlnVoice() {
    kestrane::ai::testing::useTestModelKeys();
    return {rate, kestrane::ai::testing::fixture("dtln"), "dtln_identity"};
}

std::vector<float> noise(std::size_t count) {
    std::vector<float> samples(count);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return samples;
}

void check(const OrtApi& api, OrtStatus* status) {
    if (status != nullptr) {
        const std::string message = api.GetErrorMessage(status);
        api.ReleaseStatus(status);
        throw std::runtime_error(message);
    }
}

// The two DTLN stages straight through the C API: one session each, fixed input tensors, the states copied
// back by hand; a hop of 128 means two runs of each per 256-sample block.
class DirectDtln {
public:
    DirectDtln() : api_(*OrtGetApiBase()->GetApi(ORT_API_VERSION)) {
        check(api_, api_.CreateEnv(ORT_LOGGING_LEVEL_WARNING, "", &env_));
        check(api_, api_.CreateSessionOptions(&options_));
        check(api_, api_.SetIntraOpNumThreads(options_, 1));
        check(api_, api_.SetInterOpNumThreads(options_, 1));
        check(api_, api_.SetSessionGraphOptimizationLevel(options_, ORT_ENABLE_ALL));
        check(api_, api_.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
        stages_[0].signal.resize(257);
        stages_[1].signal.resize(512);
        for (int part = 0; part < 2; ++part) {
            Stage& stage = stages_[part];
            const auto model =
                kestrane::sys::readDecryptedModelFile(kestrane::ai::testing::fixture("dtln") /
                                                      (part == 0 ? "dtln_identity_pt0.dat" : "dtln_identity_pt1.dat"));
            check(api_, api_.CreateSessionFromArray(env_, model.data(), model.size(), options_, &stage.session));
            stage.state.assign(32, 0.0f);
            const std::int64_t signalShape[] = {1, 1, static_cast<std::int64_t>(stage.signal.size())};
            const std::int64_t stateShape[] = {1, 2, 8, 2};
            check(api_, api_.CreateTensorWithDataAsOrtValue(memory_, stage.signal.data(), stage.signal.size() * 4,
                                                            signalShape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                            &stage.inputs[0]));
            check(api_,
                  api_.CreateTensorWithDataAsOrtValue(memory_, stage.state.data(), stage.state.size() * 4, stateShape,
                                                      4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &stage.inputs[1]));
        }
        stages_[0].names = {"magnitude", "state_in", "magnitude_out", "state_out"};
        stages_[1].names = {"frame", "state_in", "frame_out", "state_out"};
    }
    ~DirectDtln() {
        for (Stage& stage : stages_) {
            for (OrtValue* value : stage.inputs) {
                api_.ReleaseValue(value);
            }
            api_.ReleaseSession(stage.session);
        }
        api_.ReleaseMemoryInfo(memory_);
        api_.ReleaseSessionOptions(options_);
        api_.ReleaseEnv(env_);
    }

    void runFrame() {
        for (Stage& stage : stages_) {
            OrtValue* outputs[2] = {nullptr, nullptr};
            const char* inputNames[] = {stage.names[0], stage.names[1]};
            const char* outputNames[] = {stage.names[2], stage.names[3]};
            check(api_, api_.Run(stage.session, nullptr, inputNames, stage.inputs, 2, outputNames, 2, outputs));
            float* state = nullptr;
            check(api_, api_.GetTensorMutableData(outputs[1], reinterpret_cast<void**>(&state)));
            std::copy_n(state, stage.state.size(), stage.state.begin());
            api_.ReleaseValue(outputs[0]);
            api_.ReleaseValue(outputs[1]);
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
    const OrtApi& api_;
    OrtEnv* env_ = nullptr;
    OrtSessionOptions* options_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    Stage stages_[2];
};

using DtlnOnWorker = ProcessorWithoutParameters<KsAiProcessorConsumerProducer<KsAiStrategyDtln>>;

double secondsOf(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Real-time factor: processing time over the block's duration.
void reportRealTime(benchmark::State& state, const char* name, std::vector<double> seconds,
                    std::vector<double> direct) {
    const double blockSeconds = static_cast<double>(block) / rate;
    state.counters[std::string(name) + "_realtime_factor"] = kestrane::benchmarks::median(seconds) / blockSeconds;
    state.counters["direct_realtime_factor"] = kestrane::benchmarks::median(direct) / blockSeconds;
    kestrane::benchmarks::reportAgainstPeer(state, name, std::move(seconds), "onnxruntime_c_api", std::move(direct));
}

// Each iteration: one block through the framework (runBlock), then the same two frames straight through
// the C API.
template <class RunBlock>
void measureBesideDirectRuns(benchmark::State& state, const char* name, RunBlock&& runBlock) {
    DirectDtln direct;
    const std::vector<float> input = noise(block);
    std::vector<float> samples(block);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        samples = input;
        const auto start = Clock::now();
        runBlock(samples);
        const auto middle = Clock::now();
        direct.runFrame();
        direct.runFrame();
        const auto end = Clock::now();
        ours.push_back(secondsOf(middle - start));
        theirs.push_back(secondsOf(end - middle));
    }
    reportRealTime(state, name, std::move(ours), std::move(theirs));
}

void DtlnInlineBesideDirectRuns(benchmark::State& state) {
    KsAiDtlnProcessor processor(dtlnVoice());
    measureBesideDirectRuns(state, "inline",
                            [&](std::vector<float>& samples) { processor.process(samples.data(), block); });
}
BENCHMARK(DtlnInlineBesideDirectRuns)->Iterations(2000);

// On a worker: from the block handed over until the worker has run every frame it completes (the
// wake-up included).
void DtlnOnWorkerBesideDirectRuns(benchmark::State& state) {
    DtlnOnWorker processor(dtlnVoice(), true);
    processor.start();
    const kestrane::core::FloatRing& queued = processor.getMutableContext().audioRing().input();
    measureBesideDirectRuns(state, "worker", [&](std::vector<float>& samples) {
        processor.process(samples.data(), block);
        while (queued.size() >= 512) {}
    });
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
