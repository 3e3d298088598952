#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::ai {

// The DTLN voice's configuration: the models' base name, frame and hop, and where each signal and state
// sits among the two submodels' inputs and outputs.
struct DtlnConfig {
    // Largest frame accepted: the rings hold 10240 samples, and the frame is also the FFT size.
    static constexpr std::uint64_t maxFrameSize = 8192;

    std::string model;
    std::uint64_t frameSize = 0;
    std::int32_t hopSize = 0;
    std::uint64_t inputFftMagTensorIndex = 0;
    std::uint64_t inputEmbeddingTensorIndex = 0;
    std::uint64_t outputAudioTensorIndex = 0;
    // (input position, output position): the output fed back to the input at each run.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> submodel1States;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> submodel2States;
};

// The record-specific step of readOnnxConfig. Failures are KsParseErrors (and the JSON library's type
// errors for malformed state pairs); frames outside [2, maxFrameSize] and hops outside [1, frame] are
// refused too.
void copyOnnxConfig(const nlohmann::json& document, DtlnConfig& config);

}  // namespace kestrane::ai
