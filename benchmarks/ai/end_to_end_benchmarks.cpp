// The EndToEnd voice's cost per 256-sample block at 48 kHz on one core, inline and on a worker, beside the
// same network run directly through ONNX Runtime's C API in a loop (the framework's share, the mel frame and
// the inverse transform included, is the ratio), for the fixtures' tiny identity network and for their
// "weighty" one, whose run costs about what a real network's does; and the STFT calculator beside FFTW's plan.
#include "DirectRuns.hpp"
#include "SampleMedian.hpp"
#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/StftCalculator.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <fftw3.h>

#include <array>
#include <cmath>
#include <string>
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
const char* const networks[] = {"identity", "weighty"};

AiNodeSettings voice(const char* network) {
    kestrane::ai::testing::useTestModelKeys();
    return {rate, kestrane::ai::testing::fixture("endtoend"), std::string("e2e_") + network};
}

// The network straight through the C API: its three inputs over fixed buffers, the state copied back by hand;
// one run per 256-sample block.
class DirectEndToEnd {
public:
    explicit DirectEndToEnd(const char* network)
        : mel_(80, -3.0f), speaker_(1, 1), state_(9 * 65, 0.0f) {
        session_ = runtime_.session(kestrane::sys::readDecryptedModelFile(
            kestrane::ai::testing::fixture("endtoend") / ("end_to_end_" + std::string(network) + ".dat")));
        inputs_[0] = runtime_.tensor(mel_, {1, 80, 1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        inputs_[1] = runtime_.tensor(speaker_, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
        inputs_[2] = runtime_.tensor(state_, {1, 9, 65}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    }

    void runFrame() {
        const OrtApi& api = runtime_.api;
        const char* inputNames[] = {"input_mel", "speaker_id", "state_in"};
        const char* outputNames[] = {"spec", "phase", "state_out"};
        OrtValue* outputs[3] = {nullptr, nullptr, nullptr};
        check(api, api.Run(session_, nullptr, inputNames, inputs_.data(), 3, outputNames, 3, outputs));
        float* state = nullptr;
        check(api, api.GetTensorMutableData(outputs[2], reinterpret_cast<void**>(&state)));
        std::copy_n(state, state_.size(), state_.begin());
        for (OrtValue* output : outputs) {
            api.ReleaseValue(output);
        }
    }

private:
    kestrane::benchmarks::DirectRuntime runtime_;
    OrtSession* session_ = nullptr;
    std::vector<float> mel_;
    std::vector<std::int32_t> speaker_;
    std::vector<float> state_;
    std::array<OrtValue*, 3> inputs_{};
};

void EndToEndInlineBesideDirectRuns(benchmark::State& state) {
    const char* network = networks[state.range(0)];
    KsAiEndToEndProcessorMonolithic processor(voice(network));
    DirectEndToEnd direct(network);
    state.SetLabel(network);
    measureBesideDirectRuns(
        state, "inline", [&](std::vector<float>& samples) { processor.process(samples.data(), block); },
        [&] { direct.runFrame(); });
}
BENCHMARK(EndToEndInlineBesideDirectRuns)->Arg(0)->Arg(1)->Iterations(400);

// On a worker: from the block handed over until the worker has run the frame it completes (the wake-up
// included).
void EndToEndOnWorkerBesideDirectRuns(benchmark::State& state) {
    const char* network = networks[state.range(0)];
    KsAiEndToEndProcessorConsumerProducer processor(voice(network));
    processor.start();
    const kestrane::core::FloatRing& queued = processor.getMutableContext().audioRing().input();
    DirectEndToEnd direct(network);
    state.SetLabel(network);
    measureBesideDirectRuns(
        state, "worker",
        [&](std::vector<float>& samples) {
            processor.process(samples.data(), block);
            while (queued.size() >= 1024) {}
        },
        [&] { direct.runFrame(); });
    processor.stop();
}
BENCHMARK(EndToEndOnWorkerBesideDirectRuns)->Arg(0)->Arg(1)->Iterations(400);

// The calculator's call (window and transform, 1024 points) beside the same work on FFTW's plan directly.
void StftBesideFftwPlan(benchmark::State& state) {
    constexpr std::size_t length = 1024;
    StftCalculator calculator(length, length, 256);
    const std::vector<float> input = noise(length);
    float* frame = fftwf_alloc_real(length);
    fftwf_complex* bins = fftwf_alloc_complex(length / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(length), frame, bins, FFTW_MEASURE);
    const std::vector<float>& window = calculator.window();
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto start = Clock::now();
        calculator.compute(input.data());
        benchmark::DoNotOptimize(calculator.spectrum().data());
        const auto middle = Clock::now();
        for (std::size_t k = 0; k < length; ++k) {
            frame[k] = window[k] * input[k];
        }
        fftwf_execute(plan);
        benchmark::DoNotOptimize(bins);
        const auto end = Clock::now();
        ours.push_back(secondsOf(middle - start));
        theirs.push_back(secondsOf(end - middle));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(bins);
    fftwf_free(frame);
    kestrane::benchmarks::reportAgainstPeer(state, "stft", std::move(ours), "fftw_plan", std::move(theirs));
}
BENCHMARK(StftBesideFftwPlan)->Iterations(20000);

}  // namespace
