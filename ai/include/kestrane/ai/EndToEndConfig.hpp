#pragma once

#include "kestrane/json/Json.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::ai {

// How the configuration describes one input of the network: where it sits in the input order, and what
// feeds it.
struct EndToEndInputTensor {
    std::string type;
    std::int32_t index = 0;
    bool hasSource = false;
    std::string source;
    bool hasDefault = false;
    std::int32_t defaultValue = 0;
    std::vector<std::int64_t> shape;
};

// One output of the network: its position in the output order and, for a state, the input it feeds.
struct EndToEndOutputTensor {
    std::string type;
    std::int32_t index = 0;
    bool hasTarget = false;
    std::string target;
    std::vector<std::int64_t> shape;
};

// An EndToEnd voice's configuration: the mel analysis the network takes, the spectrogram frames it gives,
// the speaker it is told, and the descriptions of its tensors.
struct EndToEndConfig {
    EndToEndConfig() = default;
    EndToEndConfig(const EndToEndConfig&) = delete;
    EndToEndConfig& operator=(const EndToEndConfig&) = delete;

    std::string model;
    std::int32_t samplingRate = 0;
    std::uint64_t numMels = 0;
    std::uint64_t numFreq = 0;
    std::uint64_t nFft = 0;
    std::int32_t hopSize = 0;
    std::uint64_t winSize = 0;
    std::uint64_t fmin = 0;
    std::uint64_t fmax = 0;
    std::uint64_t historyFrames = 0;
    std::uint64_t futureFrames = 0;
    std::uint64_t overlapThreshold = 0;
    std::uint64_t spectrumBins = 0;
    std::uint64_t spectrumTimesteps = 0;
    // Set by the processor's "speaker_id" parameter while the network runs; read once per run.
    std::atomic<std::int32_t> speakerId{1};
    std::int32_t maxSpeakerId = 0;
    bool hasMaxSpeakerId = false;
    std::unordered_map<std::string, EndToEndInputTensor> inputs;
    std::unordered_map<std::string, EndToEndOutputTensor> outputs;
};

// The record-specific step of readOnnxConfig. Failures are KsParseErrors, or the JSON library's type errors
// for values of the wrong kind inside a description.
void copyOnnxConfig(const nlohmann::json& document, EndToEndConfig& config);

EndToEndInputTensor readEndToEndInputTensor(const nlohmann::json& node);
EndToEndOutputTensor readEndToEndOutputTensor(const nlohmann::json& node);
// The "shape" array of a tensor's description, which must hold at least minimumSize elements.
const nlohmann::json& getTensorShape(const nlohmann::json& section, const std::string& sectionName,
                                     const std::string& tensorName, std::size_t minimumSize);
void readJsonIntVector(const nlohmann::json& node, const std::string& name, std::vector<std::int32_t>& list);

}  // namespace kestrane::ai

namespace kestrane::ai {

// The sizes the EndToEnd chain can serve, checked before any buffer is sized from them: a network rate of
// 1 to 768 kHz, win_size equal to n_fft, a length of the real FFT between 32 and 8192, 1 to 1024 mel bands, fmin below fmax, a hop of
// at most n_fft, and spectrogram frames of 9 bins with 65 timesteps at hop 256 or 81 at hop 320 (the
// inverse transform's built-in tables). A KsParseError names the limit.
void checkEndToEndLimits(const EndToEndConfig& config);

}  // namespace kestrane::ai
