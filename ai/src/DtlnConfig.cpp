#include "kestrane/ai/DtlnConfig.hpp"

#include "kestrane/ai/JsonReaders.hpp"

namespace kestrane::ai {
namespace {

using nlohmann::json;

std::vector<std::pair<std::uint64_t, std::uint64_t>> readStatePairs(const json& submodel) {
    const json& states = requireConfigSection(submodel, "state_tensors");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    auto readPair = [&pairs](const json& pair) {
        if (pair.size() != 2) {
            error::throwParseError("State tensor pair found with number of elements different from 2 (" +
                                   std::to_string(pair.size()) + ")");
        }
        requireLibraryNumber(pair[0]);
        requireLibraryNumber(pair[1]);
        pairs.emplace_back(jsonNumberAsUInt64(pair[0]), jsonNumberAsUInt64(pair[1]));
    };
    if (states.is_array() || states.is_object()) {
        for (const json& pair : states) {
            readPair(pair);
        }
    } else if (!states.is_null()) {
        readPair(states);
    }
    return pairs;
}

}  // namespace

void copyOnnxConfig(const json& document, DtlnConfig& config) {
    requireConfigVersion(document, "1.0.0");
    config.model = readJsonString(document, "", "model");
    const json& params = requireConfigSection(document, "params");
    config.frameSize = readJsonUInt64(params, "frame_size");
    config.hopSize = readJsonInt(params, "hop_size");
    if (config.frameSize < 2 || config.frameSize > DtlnConfig::maxFrameSize) {
        error::throwParseError("Error while parsing config: frame_size (" + std::to_string(config.frameSize) +
                               ") must lie between 2 and " + std::to_string(DtlnConfig::maxFrameSize));
    }
    if (config.hopSize < 1 || static_cast<std::uint64_t>(config.hopSize) > config.frameSize) {
        error::throwParseError("Error while parsing config: hop_size (" + std::to_string(config.hopSize) +
                               ") must lie between 1 and frame_size (" + std::to_string(config.frameSize) + ")");
    }
    const json& submodel1 = requireConfigSection(document, "submodel_1");
    config.inputFftMagTensorIndex = readJsonUInt64(submodel1, "input_fft_mag_tensor_index");
    config.submodel1States = readStatePairs(submodel1);
    const json& submodel2 = requireConfigSection(document, "submodel_2");
    config.inputEmbeddingTensorIndex = readJsonUInt64(submodel2, "input_embedding_tensor_index");
    config.outputAudioTensorIndex = readJsonUInt64(submodel2, "output_audio_tensor_index");
    config.submodel2States = readStatePairs(submodel2);
}

}  // namespace kestrane::ai
