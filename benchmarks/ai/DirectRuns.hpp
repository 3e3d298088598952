#pragma once

// What the AI benchmarks share to run a fixture's networks straight through ONNX Runtime's C API beside
// the framework, on the same input.
#include "SampleMedian.hpp"

#include <onnxruntime_c_api.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::benchmarks {

using Clock = std::chrono::steady_clock;

inline double secondsOf(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The CPU time of every thread of the process: a voice's frame thread or worker counts.
inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Uniform noise in [-0.5, 0.5), the same every run.
inline std::vector<float> noise(std::size_t count) {
    std::vector<float> samples(count);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return samples;
}

inline void check(const OrtApi& api, OrtStatus* status) {
    if (status != nullptr) {
        const std::string message = api.GetErrorMessage(status);
        api.ReleaseStatus(status);
        throw std::runtime_error(message);
    }
}

// One environment of the C API on one thread with full graph optimisation, as the framework's sessions
// have: sessions from plaintext model bytes, tensors over buffers the caller owns.
class DirectRuntime {
public:
    DirectRuntime() : api(*OrtGetApiBase()->GetApi(ORT_API_VERSION)) {
        check(api, api.CreateEnv(ORT_LOGGING_LEVEL_WARNING, "", &env_));
        check(api, api.CreateSessionOptions(&options_));
        check(api, api.SetIntraOpNumThreads(options_, 1));
        check(api, api.SetInterOpNumThreads(options_, 1));
        check(api, api.SetSessionGraphOptimizationLevel(options_, ORT_ENABLE_ALL));
        check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
    }
    ~DirectRuntime() {
        for (OrtValue* value : values_) {
            api.ReleaseValue(value);
        }
        for (OrtSession* session : sessions_) {
            api.ReleaseSession(session);
        }
        api.ReleaseMemoryInfo(memory_);
        api.ReleaseSessionOptions(options_);
        api.ReleaseEnv(env_);
    }
    DirectRuntime(const DirectRuntime&) = delete;
    DirectRuntime& operator=(const DirectRuntime&) = delete;

    OrtSession* session(const std::vector<std::uint8_t>& model) {
        OrtSession* made = nullptr;
        check(api, api.CreateSessionFromArray(env_, model.data(), model.size(), options_, &made));
        sessions_.push_back(made);
        return made;
    }

    template <class Element>
    OrtValue* tensor(std::vector<Element>& buffer, const std::vector<std::int64_t>& shape,
                     ONNXTensorElementDataType type) {
        OrtValue* made = nullptr;
        check(api, api.CreateTensorWithDataAsOrtValue(memory_, buffer.data(), buffer.size() * sizeof(Element),
                                                      shape.data(), shape.size(), type, &made));
        values_.push_back(made);
        return made;
    }

    const OrtApi& api;

private:
    OrtEnv* env_ = nullptr;
    OrtSessionOptions* options_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    std::vector<OrtSession*> sessions_;
    std::vector<OrtValue*> values_;
};

// The blocks the voices are measured in: 256 samples at 48 kHz.
inline constexpr std::size_t voiceBlock = 256;
inline constexpr int voiceRate = 48000;

// Each iteration: one block of noise through the framework (runBlock, given the samples), then the same
// network work straight through the C API (runDirect); paced, an iteration begins every block's duration of
// wall time, as a device calls, so that both start from caches and cores a pause has cooled. Reported as
// real-time factors (processing time over the block's duration), as the ratio of the medians of wall time
// ("<name>_over_onnxruntime_c_api") and as the ratio of the process's CPU time over all iterations
// ("<name>_cpu_over_direct_cpu").
template <class RunBlock, class RunDirect>
void measureBesideDirectRuns(benchmark::State& state, const char* name, RunBlock&& runBlock, RunDirect&& runDirect,
                             bool paced = false) {
    const std::vector<float> input = noise(voiceBlock);
    std::vector<float> samples(voiceBlock);
    std::vector<double> ours, theirs;
    double oursCpu = 0.0, theirsCpu = 0.0;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(voiceBlock) / voiceRate);
    auto due = Clock::now();
    for (auto _ : state) {
        if (paced) {
            std::this_thread::sleep_until(due);
            due += period;
        }
        samples = input;
        const double cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        runBlock(samples);
        const auto middle = Clock::now();
        const double cpuMiddle = processCpuSeconds();
        runDirect();
        const auto end = Clock::now();
        const double cpuEnd = processCpuSeconds();
        ours.push_back(secondsOf(middle - start));
        theirs.push_back(secondsOf(end - middle));
        oursCpu += cpuMiddle - cpuStart;
        theirsCpu += cpuEnd - cpuMiddle;
    }
    const double blockSeconds = static_cast<double>(voiceBlock) / voiceRate;
    state.counters[std::string(name) + "_realtime_factor"] = median(ours) / blockSeconds;
    state.counters["direct_realtime_factor"] = median(theirs) / blockSeconds;
    state.counters[std::string(name) + "_cpu_over_direct_cpu"] = oursCpu / theirsCpu;
    reportAgainstPeer(state, name, std::move(ours), "onnxruntime_c_api", std::move(theirs));
}

}  // namespace kestrane::benchmarks
