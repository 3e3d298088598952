#pragma once

#include "kestrane/ai/ModelFolder.hpp"
#include "kestrane/ai/lumbra/LumbraConfig.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <filesystem>
#include <string>

namespace kestrane::ai {

// A Lumbra voice on disk: two encrypted files in the voice's folder named after its model, the
// configuration (model + "_cfg.dat") and the layer weights (model + "_wgt.dat").
class LumbraFileHandler {
public:
    // The folder is made absolute once, here (modelFolderPath).
    explicit LumbraFileHandler(const std::filesystem::path& folder);

    // std::runtime_error "Invalid model file path (...)" when the file is missing or not a regular file; the
    // decryption errors; the configuration's KsParseError.
    LumbraModelSettings readConfig(const std::string& modelName) const;
    // std::runtime_error "Invalid weights file path (...)" likewise; a malformed file's LayerWeightsError.
    layers::LayerWeightsContainer readWeights(const std::string& modelName) const;

    std::filesystem::path configPath(const std::string& modelName) const;
    std::filesystem::path weightsPath(const std::string& modelName) const;

private:
    ModelFolder folder_;
};

}  // namespace kestrane::ai
