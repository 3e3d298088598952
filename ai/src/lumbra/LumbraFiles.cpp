/*
 * Resolves a model name to its configuration and weights files below one folder and loads either
 * on request.
 */
#include "kestrane/ai/lumbra/LumbraFiles.hpp"

namespace kestrane::ai {

LumbraFiles::LumbraFiles(const std::filesystem::path& folder) : folder_(folder) {}

// Callers pass the bare model name: a name that already carried the suffix would get it twice, as
// in alto_cfg.dat_cfg.dat.
std::filesystem::path LumbraFiles::configPath(const std::string& modelName) const {
    return folder_.file(modelName + "_cfg.dat");
}

std::filesystem::path LumbraFiles::weightsPath(const std::string& modelName) const {
    return folder_.file(modelName + "_wgt.dat");
}

// Neither reader keeps its result in this object, so each call asks folder_ again and the caller
// owns what it receives.
LumbraModelSettings LumbraFiles::readConfig(const std::string& modelName) const {
    const std::filesystem::path path = configPath(modelName);
    const std::u16string text =
        folder_.readText(path, "model file", "directory does not exist or config.model not found inside");
    LumbraModelSettings settings;
    readLumbraModelSettings(path.wstring(), text, settings);
    return settings;
}

layers::LayerWeightsContainer LumbraFiles::readWeights(const std::string& modelName) const {
    return folder_.readWeights(weightsPath(modelName), "weights file",
                               "directory does not exist or weights file does not exist");
}

}  // namespace kestrane::ai
