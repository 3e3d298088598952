#pragma once

// What the AI benchmarks share to run a fixture's networks straight through ONNX Runtime's C API beside
// the framework, on the same input.
#include <onnxruntime_c_api.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::benchmarks {

using Clock = std::chrono::steady_clock;

inline double secondsOf(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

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

}  // namespace kestrane::benchmarks
