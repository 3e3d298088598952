/*
 * Finds and reads the two files of a model, its configuration and its weights, in the folder given
 * at construction.
 */
#include "kestrane/ai/lumbra/LumbraFileHandler.hpp"

namespace kestrane::ai {

LumbraFileHandler::LumbraFileHandler(const std::filesystem::path& folder) : folder_(folder) {}

// The name is used as given and the suffix appended, so "alto" leads to alto_cfg.dat here and to
// alto_wgt.dat in weightsPath.
std::filesystem::path LumbraFileHandler::configPath(const std::string& modelName) const {
    return folder_.file(modelName + "_cfg.dat");
}

std::filesystem::path LumbraFileHandler::weightsPath(const std::string& modelName) const {
    return folder_.file(modelName + "_wgt.dat");
}

LumbraModelSettings LumbraFileHandler::readConfig(const std::string& modelName) const {
    const std::filesystem::path path = configPath(modelName);
    // The text is read in full before parsing starts, and the settings are returned only once the
    // parser has come back without throwing.
    const std::u16string text =
        folder_.readText(path, "model file", "directory does not exist or config.model not found inside");
    LumbraModelSettings settings;
    readLumbraModelSettings(path.wstring(), text, settings);
    return settings;
}

layers::LayerWeightsContainer LumbraFileHandler::readWeights(const std::string& modelName) const {
    return folder_.readWeights(weightsPath(modelName), "weights file",
                               "directory does not exist or weights file does not exist");
}

}  // namespace kestrane::ai
