#pragma once

// Whether a test tone reaches the virtual microphone, as a recording program hears it.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::audioagent::testrig {

constexpr int kRecordingRate = 48000;

constexpr const char* kVirtualMicrophoneSource = "kestrane_virtual_microphone_source";

// The raw 32-bit float samples of a file (as much of it as is written so far).
inline std::vector<float> floatsIn(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// `length` of a source (the virtual microphone's by default), recorded into `folder`: the length counts from
// the samples that arrived, since on a busy machine the recorder takes a good part of a second to start. A
// recorder that ends by itself (no such source) leaves what it wrote; 30 s bound a recording that never grows.
inline std::vector<float> recordVirtualMicrophone(const std::filesystem::path& folder,
                                                  std::chrono::milliseconds length = std::chrono::milliseconds(1500),
                                                  const std::string& source = kVirtualMicrophoneSource) {
    const auto file = folder / "virtual-microphone.f32";
    const auto wanted = static_cast<std::uintmax_t>(kRecordingRate * length.count() / 1000) * sizeof(float);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);  // the last recording's size would end this one at once
    {
        testing::ChildProcess recorder({"parecord", "-d", source, "--raw", "--format=float32le", "--channels=1",
                                        "--rate=" + std::to_string(kRecordingRate), file.string()});
        testing::eventually(
            [&] {
                std::error_code error;
                const auto size = std::filesystem::file_size(file, error);
                return (!error && size >= wanted) || recorder.poll().has_value();
            },
            std::chrono::seconds(30));
        recorder.stop(SIGINT);
    }
    return floatsIn(file);
}

// The last half second of the recording is a tone of `hz` (its start may still be silence from before a
// stream ran).
inline bool carriesTone(const std::vector<float>& samples, double hz) {
    if (samples.size() < kRecordingRate / 2)
        return false;
    const std::vector<float> tail(samples.end() - kRecordingRate / 2, samples.end());
    return dsp::testing::rms(tail.data(), tail.size()) > 0.01 &&
           std::abs(dsp::testing::dominantFrequency(tail, kRecordingRate, 100.0, 500.0) - hz) < 5.0;
}

// Whether the virtual microphone (or another source) carries a tone of `hz` within `limit`, recording again
// until it does.
inline bool toneHeardWithin(const std::filesystem::path& folder, double hz, std::chrono::seconds limit,
                            const std::string& source = kVirtualMicrophoneSource) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (carriesTone(recordVirtualMicrophone(folder, std::chrono::milliseconds(1500), source), hz))
            return true;
    }
    return false;
}

}  // namespace kestrane::audioagent::testrig
