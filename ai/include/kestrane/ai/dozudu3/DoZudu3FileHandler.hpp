#pragma once

#include "kestrane/ai/ModelFolder.hpp"
#include "kestrane/ai/dozudu3/DoZudu3ModelConfig.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <filesystem>
#include <string>

namespace kestrane::ai {

// A third-generation voice on disk: in the voice's folder the descriptor's configuration (descriptor +
// "_cfg.dat") and layer weights (descriptor + "_wgt.dat"), and beside them the weights every voice of a
// version shares: the vocoder's "stsvoc_wgt.dat" (version 2) and the recurrent encoder's "gruenc_wgt.dat"
// (versions 3 and 4). All encrypted under the model key.
class DoZudu3FileHandler {
public:
    explicit DoZudu3FileHandler(const std::filesystem::path& folder) : folder_(folder) {}

    // std::runtime_error "model_descriptor is empty!" before any file is touched, "Invalid model file path
    // (...)" for a missing file; the decryption errors; the configuration's KsParseError.
    DoZudu3ModelDescriptor readConfig(const std::string& descriptor) const;
    // "model_descriptor is empty!", "Invalid weights file path (...)"; a malformed file's LayerWeightsError.
    layers::LayerWeightsContainer readWeights(const std::string& descriptor) const;
    layers::LayerWeightsContainer readVocoderWeights() const;
    layers::LayerWeightsContainer readEncoderWeights() const;

    std::filesystem::path configPath(const std::string& descriptor) const;
    std::filesystem::path weightsPath(const std::string& descriptor) const;

private:
    layers::LayerWeightsContainer readWeightsFile(const std::filesystem::path& path) const;

    ModelFolder folder_;
};

}  // namespace kestrane::ai
