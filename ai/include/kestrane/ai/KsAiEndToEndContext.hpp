#pragma once

#include "kestrane/ai/AiNodeSettings.hpp"
#include "kestrane/ai/EndToEndConfig.hpp"
#include "kestrane/ai/KsAiEndToEndFftBuffer.hpp"
#include "kestrane/ai/SampleRateInfo.hpp"
#include "kestrane/core/FloatRing.hpp"

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace kestrane::ai {

// What an EndToEnd voice's processor and its three nodes share: the configuration read from the voice's
// folder (checked against the sizes the chain serves), the mel frame, the two spectrogram histories, the
// rates, the analysis window, the output block and the ring pair.
class KsAiEndToEndContext {
public:
    static constexpr std::size_t ringCapacity = 10240;

    // Reads modelPath / modelDescriptor (its ".dat" file); its errors propagate, and sizes the chain cannot
    // serve are refused (checkEndToEndLimits) before anything is sized from them.
    explicit KsAiEndToEndContext(const AiNodeSettings& settings);

    int engineSampleRate() const { return sampleRateInfo_.hostInputRate; }
    int modelSampleRate() const { return sampleRateInfo_.modelInputRate; }
    float inputRatio() const { return sampleRateInfo_.inputRatio; }
    float outputRatio() const { return sampleRateInfo_.outputRatio; }
    core::RingBuffer& audioRing() { return audioRing_; }
    std::span<float> inputWindow() { return analysisBuffer_; }
    std::span<const float> outputFrame() const { return outputBlock_; }
    std::size_t hopSize() const { return static_cast<std::size_t>(config_.hopSize); }

    const std::filesystem::path& modelFolder() const { return modelFolder_; }
    const EndToEndConfig& config() const { return config_; }
    EndToEndConfig& config() { return config_; }
    const SampleRateInfo& sampleRateInfo() const { return sampleRateInfo_; }
    std::span<const float> analysisBuffer() const { return analysisBuffer_; }
    std::vector<float>& melFrame() { return melFrame_; }
    std::vector<float>& outputBlock() { return outputBlock_; }
    KsAiEndToEndFftBuffer& spectrumHistory() { return *spectrumHistory_; }
    KsAiEndToEndFftBuffer& phaseHistory() { return *phaseHistory_; }

private:
    std::filesystem::path modelFolder_;
    EndToEndConfig config_;
    std::vector<float> melFrame_;
    std::unique_ptr<KsAiEndToEndFftBuffer> spectrumHistory_;
    std::unique_ptr<KsAiEndToEndFftBuffer> phaseHistory_;
    SampleRateInfo sampleRateInfo_;
    std::vector<float> outputBlock_;
    std::vector<float> analysisBuffer_;
    core::RingBuffer audioRing_;
};

}  // namespace kestrane::ai
