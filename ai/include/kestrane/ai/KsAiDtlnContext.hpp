#pragma once

#include "kestrane/ai/AiNodeSettings.hpp"
#include "kestrane/ai/DtlnConfig.hpp"
#include "kestrane/ai/SampleRateInfo.hpp"
#include "kestrane/core/FloatRing.hpp"

#include <filesystem>
#include <span>
#include <vector>

namespace kestrane::ai {

// Everything the DTLN voice shares between its processor and its node: the configuration (read from the
// voice's folder), the rates (the network always runs at 48 kHz), the ring pair and the blocks.
class KsAiDtlnContext {
public:
    static constexpr int networkRate = 48000;
    static constexpr std::size_t ringCapacity = 10240;

    // Reads the configuration modelPath / modelDescriptor (its ".dat" file); its errors propagate.
    explicit KsAiDtlnContext(const AiNodeSettings& settings);

    int engineSampleRate() const { return sampleRateInfo_.hostInputRate; }
    int modelSampleRate() const { return sampleRateInfo_.modelInputRate; }
    float inputRatio() const { return sampleRateInfo_.inputRatio; }
    float outputRatio() const { return sampleRateInfo_.outputRatio; }
    core::RingBuffer& audioRing() { return audioRing_; }
    std::span<float> inputWindow() { return inputBlock_; }
    std::span<const float> outputFrame() const { return outputBlock_; }
    std::size_t hopSize() const { return static_cast<std::size_t>(config_.hopSize); }

    const std::filesystem::path& modelFolder() const { return modelFolder_; }
    const DtlnConfig& config() const { return config_; }
    const SampleRateInfo& sampleRateInfo() const { return sampleRateInfo_; }
    std::vector<float>& outputBlock() { return outputBlock_; }

private:
    std::filesystem::path modelFolder_;
    DtlnConfig config_;
    SampleRateInfo sampleRateInfo_;
    std::vector<float> outputBlock_;
    std::vector<float> inputBlock_;
    core::RingBuffer audioRing_;
};

}  // namespace kestrane::ai
