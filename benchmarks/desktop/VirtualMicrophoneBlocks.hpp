#pragma once

// The virtual microphone as a recording client hears it, 10 ms at a time, on a thread of its own: each block
// goes to the callback there with the moment it came.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::benchmarks {

class VirtualMicrophoneBlocks {
public:
    using Clock = std::chrono::steady_clock;
    using Callback = std::function<void(const std::vector<float>& block, Clock::time_point at)>;
    static constexpr int kRate = 48000;
    static constexpr std::size_t kBlock = kRate / 100;

    // Throws std::runtime_error when the source cannot be recorded (there is no virtual microphone yet).
    VirtualMicrophoneBlocks(const std::string& clientName, Callback callback) : callback_(std::move(callback)) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 1};
        const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), 0, 0, 0, kBlock * sizeof(float)};
        int error = 0;
        stream_ = pa_simple_new(nullptr, clientName.c_str(), PA_STREAM_RECORD, "kestrane_virtual_microphone_source",
                                "virtual microphone", &format, nullptr, &attributes, &error);
        if (stream_ == nullptr)
            throw std::runtime_error(std::string("cannot record the virtual microphone: ") + pa_strerror(error));
        thread_ = std::thread([this] { record(); });
    }
    ~VirtualMicrophoneBlocks() {
        quitting_ = true;
        thread_.join();
        pa_simple_free(stream_);
    }
    VirtualMicrophoneBlocks(const VirtualMicrophoneBlocks&) = delete;
    VirtualMicrophoneBlocks& operator=(const VirtualMicrophoneBlocks&) = delete;

    bool failed() const { return failed_; }

private:
    void record() {
        std::vector<float> block(kBlock);
        while (!quitting_) {
            int error = 0;
            if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &error) < 0) {
                failed_ = true;
                return;
            }
            callback_(block, Clock::now());
        }
    }

    const Callback callback_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quitting_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace kestrane::benchmarks
